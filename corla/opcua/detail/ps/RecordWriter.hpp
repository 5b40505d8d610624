#pragma once
// The write of one record to its nodes and the check of the server's answer, compiled once for
// every record.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "corla/opcua/detail/ps/OpcUaPubSubCore.hpp"
#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::opcua::detail::ps {

class RecordWriter {
 public:
  explicit RecordWriter(const OpcUaPubSubCore& core);

  // Writes `values` (one per node, viewing the caller's entity), stamped with `sourceTimestamp`
  // (seconds since the Unix epoch) when it is not null. With a time-out, waits for the answer up to
  // it and raises what the answer reports (std::runtime_error), or TimeoutException "timeout when
  // publishing"; with none, returns at once and logs a bad answer. A negative time-out and a source
  // timestamp that is not finite or not within 1601-01-01 to 9999-12-31 are refused before anything
  // is written (CorlaException).
  void write(const UA_DataValue* values, const double* sourceTimestamp, std::chrono::milliseconds timeout) const;

 private:
  struct Context;
  const OpcUaPubSubCore& core_;
  // What a check of an answer needs, shared with checks that run after the publisher is gone.
  std::shared_ptr<const Context> context_;
};

}  // namespace vantor::corla::opcua::detail::ps
