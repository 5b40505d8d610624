// A library of its own that knows the records only from their headers: it tells which record an
// entity made in another library is, by dynamic casts to the record classes.

#include "KupolraxRecords.hpp"
#include "kupolrax/Kupolrax.hpp"

// The position of the entity's record in record order, or -1 when it is none of them.
extern "C" int kupolraxProbeRecordOf(const vantor::corla::ps::DataEntityBase* entity) {
  int position = 0;
#define KUPOLRAX_PROBE(Record, MEMBERS, count)                          \
  if (dynamic_cast<const ::kupolrax::Record*>(entity)) return position; \
  ++position;
  KUPOLRAX_RECORDS(KUPOLRAX_PROBE)
#undef KUPOLRAX_PROBE
  return -1;
}
