#pragma once
// What the DDS tests and the peer process share: the topic of each record and the record published
// on it.

#include <limits>
#include <string>

#include "RecordValues.hpp"

namespace kupolrax_round_trip {

// The domain of the DDS tests; the topics carry a prefix of the test's own, so that concurrent runs
// never see each other's samples. A topic name of one segment is valid in every DDS library.
inline const char* kDomain = "61";

inline std::string uri(const std::string& prefix, const char* record) {
  return std::string("dds.ps://") + kDomain + "/" + prefix + "_" + record;
}

// The extremes of its types in AzrotMeasurements; nothing more in the other records.
inline void addExtremes(::vantor::corla::ps::DataEntityBase&) {}
inline void addExtremes(::kupolrax::AzrotMeasurements& record) {
  record.setArm_lg_ws_tr_out_srv_n(std::numeric_limits<short>::min());
  record.setAlc_seal_ws_infl_cnt(std::numeric_limits<int>::max());
  record.setAlc_seal_ws_point_enab_cnt(std::numeric_limits<short>::max());
  record.setArm_lg_ws_pos_set(std::numeric_limits<double>::quiet_NaN());
  record.setArm_lg_ws_pos_set_rad(-std::numeric_limits<double>::infinity());
  record.setArm_lg_ws_pos_fbk_rad(-0.0);
}

// What the peer publishes: a value in every member.
#define KUPOLRAX_SENT(Record, MEMBERS, count)    \
  inline void sent(::kupolrax::Record& record) { \
    ::kupolrax_records::fill(record, 7);         \
    addExtremes(record);                         \
  }
KUPOLRAX_RECORDS(KUPOLRAX_SENT)
#undef KUPOLRAX_SENT

}  // namespace kupolrax_round_trip
