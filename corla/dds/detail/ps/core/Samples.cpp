/*
 * Borrows samples from a DDS reader and decides which of them a subscription gets. ReaderLoan
 * pairs a take or read with the return of the borrowed buffers, tracking in out_ whether something
 * is still owed. The free functions and Freshness work on the borrowed sample and its info without
 * keeping state: they test age, derive the instance event and timestamp, and compare filters with
 * samples or with one another. Pointers from a loan are good until it is given back, so what must
 * outlive it has to be copied first.
 */
#include "corla/dds/detail/ps/core/Samples.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "corla/CorlaException.hpp"
#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/detail/ps/core/Failures.hpp"
#include "vantor/corla/dds/TimeConversion.hpp"

namespace vantor::corla::dds::detail::ps {

namespace cps = ::vantor::corla::ps;
using compat::dds::code;

ReaderLoan::ReaderLoan(ReaderPtr reader, log4cplus::Logger logger, std::string returnFailure)
    : reader_(std::move(reader)), logger_(std::move(logger)), returnFailure_(std::move(returnFailure)) {}

ReaderLoan::~ReaderLoan() { giveBackLogged(); }

std::int32_t ReaderLoan::take(const SampleSelection& s) {
  const auto result =
      code(reader_->take(samples_, infos_, s.maxSamples, s.sampleStates, s.viewStates, s.instanceStates));
  // After a result such as RETCODE_NO_DATA nothing was lent, so nothing is owed. out_ reflects the
  // latest call alone, so give back one loan before asking for the next.
  out_ = result == compat::dds::RETCODE_OK;
  return result;
}

std::int32_t ReaderLoan::takeInstance(const SampleSelection& s, const compat::rtps::InstanceHandle_t& handle) {
  const auto result = code(
      reader_->take_instance(samples_, infos_, s.maxSamples, handle, s.sampleStates, s.viewStates, s.instanceStates));
  out_ = result == compat::dds::RETCODE_OK;
  return result;
}

std::int32_t ReaderLoan::read(const SampleSelection& s) {
  const auto result =
      code(reader_->read(samples_, infos_, s.maxSamples, s.sampleStates, s.viewStates, s.instanceStates));
  out_ = result == compat::dds::RETCODE_OK;
  return result;
}

std::int32_t ReaderLoan::giveBack() {
  if (!out_) return compat::dds::RETCODE_OK;
  const auto result = code(reader_->return_loan(samples_, infos_));
  // A failed return leaves out_ set, so the destructor tries once more after an explicit
  // giveBack() that did not succeed.
  if (result == compat::dds::RETCODE_OK) out_ = false;
  return result;
}

void ReaderLoan::giveBackLogged() {
  const auto result = giveBack();
  if (result != compat::dds::RETCODE_OK) {
    reportError(logger_, returnFailure_ + std::to_string(result), true);
    out_ = false;  // reported once; the library keeps what it could not take back
  }
}

bool Freshness::fresh(const fdds::SampleInfo& info) const {
  // Without limits the timestamp is not even converted, so a sample with an unusable one still
  // passes.
  if (latencyMs <= 0 && deadlineMs <= 0) return true;
  SysTime sent;
  try {
    sent = ToSysTime(info.source_timestamp);
  } catch (const std::exception&) {
    return false;
  }
  // Age is this host's clock minus the sender's timestamp, so clock offset between hosts counts as
  // age. At exactly 100 ms a sample passes a latency of 100 but fails a deadline of 100.
  if (latencyMs > 0 && std::chrono::system_clock::now() - sent > std::chrono::milliseconds(latencyMs)) return false;
  if (deadlineMs > 0 && sent + std::chrono::milliseconds(deadlineMs) <= std::chrono::system_clock::now()) return false;
  return true;
}

cps::InstanceEvent instanceEventOf(const fdds::SampleInfo& info) {
  // Disposed, without writers, or both bits.
  const auto notAlive = fdds::NOT_ALIVE_DISPOSED_INSTANCE_STATE | fdds::NOT_ALIVE_NO_WRITERS_INSTANCE_STATE;
  const auto state = static_cast<fdds::InstanceStateMask>(info.instance_state);
  // True when no bit outside the two not-alive ones is set. With disposed as 2 and no-writers as
  // 4, the states 2, 4 and 6 end here, while 1 (alive) goes on to the view state.
  if (state != 0 && (state & ~notAlive) == 0) return cps::NO_LONGER_ALIVE;
  if (info.view_state == fdds::NEW_VIEW_STATE) return cps::FIRST_SAMPLE;
  if (info.view_state == fdds::NOT_NEW_VIEW_STATE || info.view_state == fdds::ANY_VIEW_STATE) return cps::NEXT_SAMPLE;
  throw CorlaException("Corla InstanceEvent can not be deduced from sampleInfo");
}

double sourceTimestampOf(const fdds::SampleInfo& info) {
  try {
    // The tick count is in nanoseconds: 1,500,000,000 gives 1.5.
    return static_cast<double>(ToSysTime(info.source_timestamp).time_since_epoch().count()) / 1e9;
  } catch (const std::exception&) {
    return 0.0;
  }
}

bool matchInstanceEvent(fdds::ViewStateKind viewState, const FilterCore& filter) {
  if (filter.events.empty()) return true;
  for (const auto event : filter.events) {
    if (event == cps::FIRST_SAMPLE && viewState == fdds::NEW_VIEW_STATE) return true;
    if (event == cps::NEXT_SAMPLE && viewState == fdds::NOT_NEW_VIEW_STATE) return true;
  }
  return false;
}

bool matches(const FilterCore& filter, const KeyOps& keys, const void* sample, const fdds::SampleInfo& info) {
  if (filter.instance && !keys.sampleHasKeyOf(sample, filter.instance.get())) return false;
  const bool stateMatches =
      filter.state == cps::ANY_INSTANCE_STATE ||
      (filter.state == cps::ALIVE && info.instance_state == fdds::ALIVE_INSTANCE_STATE) ||
      (filter.state == cps::NOT_ALIVE && info.instance_state == fdds::NOT_ALIVE_DISPOSED_INSTANCE_STATE);
  return stateMatches && matchInstanceEvent(info.view_state, filter);
}

// Filters overlap when instance, state and events all do, so differing in one of them is enough to
// keep two apart. For the same instance and state, {FIRST_SAMPLE} and {NEXT_SAMPLE} do not
// intersect, but {FIRST_SAMPLE, NEXT_SAMPLE} and {NEXT_SAMPLE} do.
bool intersect(const FilterCore& n, const FilterCore& e, const KeyOps& keys) {
  const bool instances = !n.instance || !e.instance || keys.instancesEqual(n.instance.get(), e.instance.get());
  const bool states = e.state == cps::ANY_INSTANCE_STATE || n.state == cps::ANY_INSTANCE_STATE || e.state == n.state;
  bool events = n.events.empty() || e.events.empty();
  for (const auto event : n.events) events = events || e.events.count(event) > 0;
  return instances && states && events;
}

std::int32_t takeLimit(std::size_t count) {
  if (count == 0) return -1;
  // Clamped before the cast, which could otherwise turn a large count negative: 5 stays 5,
  // 3,000,000,000 becomes 2,147,483,647.
  return static_cast<std::int32_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace vantor::corla::dds::detail::ps
