#pragma once
// What every read of a DDS subscriber does with the samples it takes, for any structure type:
// loans of samples that go back to the reader when the loan ends, the freshness check, the
// instance event a sample stands for, its source timestamp, and the match of a data-event filter.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <fastdds/dds/core/LoanableCollection.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>

#include "corla/dds/compat/Types.hpp"
#include "corla/dds/detail/ps/core/EntityHolders.hpp"
#include "vantor/corla/ps/InstanceState.hpp"

namespace vantor::corla::dds::detail::ps {

// Samples of any type, only ever lent by a reader: it never asks an empty, owning collection to
// grow, so resize is never called.
class LoanedSamples : public fdds::LoanableCollection {
 public:
  const void* at(size_type index) const { return buffer()[index]; }

 protected:
  void resize(size_type) override {}
};

// Which samples a take or read asks for, and how many (-1: as many as the library gives at once).
struct SampleSelection {
  std::int32_t maxSamples = -1;
  fdds::SampleStateMask sampleStates = fdds::ANY_SAMPLE_STATE;
  fdds::ViewStateMask viewStates = fdds::ANY_VIEW_STATE;
  fdds::InstanceStateMask instanceStates = fdds::ANY_INSTANCE_STATE;
};

// Samples lent by a reader; the destructor gives back what is still out, logging a failure at
// ERROR as `returnFailure` (ending in " code:") + the code, marked with errMsg.
class ReaderLoan {
 public:
  ReaderLoan(ReaderPtr reader, log4cplus::Logger logger, std::string returnFailure);
  ~ReaderLoan();
  ReaderLoan(const ReaderLoan&) = delete;
  ReaderLoan& operator=(const ReaderLoan&) = delete;

  // The library's return code; the samples are out after RETCODE_OK only.
  std::int32_t take(const SampleSelection& selection);
  std::int32_t takeInstance(const SampleSelection& selection, const compat::rtps::InstanceHandle_t& handle);
  std::int32_t read(const SampleSelection& selection);

  std::int32_t length() const { return samples_.length(); }
  const void* sample(std::int32_t index) const { return samples_.at(index); }
  const fdds::SampleInfo& info(std::int32_t index) const { return infos_[index]; }

  // Gives the samples back; the library's return code (RETCODE_OK when nothing was out).
  std::int32_t giveBack();
  // The same, logging a failure instead of answering it.
  void giveBackLogged();
  const ReaderPtr& reader() const { return reader_; }

 private:
  ReaderPtr reader_;
  log4cplus::Logger logger_;
  std::string returnFailure_;
  LoanedSamples samples_;
  fdds::SampleInfoSeq infos_;
  bool out_ = false;
};

// The age limits of an entity's QoS list: a sample older than the latency, or at least as old as
// the deadline, is not fresh (0 means no limit). A source timestamp that is no point in time is
// never fresh where a limit applies.
struct Freshness {
  std::int32_t latencyMs = 0;
  std::int32_t deadlineMs = 0;

  bool fresh(const fdds::SampleInfo& info) const;
  // Valid data and fresh.
  bool usable(const fdds::SampleInfo& info) const { return info.valid_data && fresh(info); }
};

// The instance event of a sample: NO_LONGER_ALIVE for a disposed instance or one without writers,
// FIRST_SAMPLE for a new view, NEXT_SAMPLE otherwise; CorlaException "Corla InstanceEvent can not be
// deduced from sampleInfo" for a view state the library should never give.
::vantor::corla::ps::InstanceEvent instanceEventOf(const fdds::SampleInfo& info);

// The source timestamp in seconds since the Unix epoch; 0 when it is no point in time.
double sourceTimestampOf(const fdds::SampleInfo& info);

// A data-event filter of any type: the instance (an object of the structure class, or null for
// every instance), the instance state and the instance events (empty: every event).
struct FilterCore {
  std::shared_ptr<const void> instance;
  ::vantor::corla::ps::InstanceState state = ::vantor::corla::ps::ANY_INSTANCE_STATE;
  std::set<::vantor::corla::ps::InstanceEvent> events;
};

// Key comparisons of one structure type, given by its typed templates.
struct KeyOps {
  // Whether two instances (objects of the structure class) have equal keys.
  bool (*instancesEqual)(const void* instance, const void* other);
  // Whether a sample has the key of an instance.
  bool (*sampleHasKeyOf)(const void* sample, const void* instance);
};

// Whether the filter's event set admits a sample of this view state.
bool matchInstanceEvent(fdds::ViewStateKind viewState, const FilterCore& filter);
// Instance, instance state and instance events all match.
bool matches(const FilterCore& filter, const KeyOps& keys, const void* sample, const fdds::SampleInfo& info);
// Some sample could match both filters.
bool intersect(const FilterCore& filter, const FilterCore& other, const KeyOps& keys);

// Clamps a count to what a take can ask for; 0 (no limit) gives -1.
std::int32_t takeLimit(std::size_t count);

}  // namespace vantor::corla::dds::detail::ps
