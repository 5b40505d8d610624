/*
 * A data access without a peer: the transport object creates the entities, while read and write
 * leave their contents alone and just count calls and track the time of the last write. One mutex
 * guards the counters and times.
 */
#include "vantor/corla/rr/da/LocalDataAccess.hpp"

#include <chrono>

#include "corla/CorlaException.hpp"
#include "vantor/corla/Corla.hpp"

namespace vantor::corla::rr::da {

LocalDataAccess::LocalDataAccess(std::shared_ptr<Corla> corla) : corla_(std::move(corla)) {
  if (!corla_) throw CorlaException("LocalDataAccess needs a transport object");
}

void* LocalDataAccess::create(const std::string& library, const std::string& typeName) {
  return corla_->createDataEntity(library, typeName);
}

void LocalDataAccess::read(ps::DataEntityBase& entity, SampleInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reads_;
  // Times are kept per type, so entities of one type share a timestamp. Before the first write of
  // a type, a read reports invalid and 0.0.
  auto it = written_.find(typeid(entity));
  info.valid = it != written_.end();
  info.sourceTimestamp = info.valid ? it->second : 0.0;
}

void LocalDataAccess::write(ps::DataEntityBase& entity) {
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::lock_guard<std::mutex> lock(mutex_);
  ++writes_;
  written_[typeid(entity)] = now;
}

future<void> LocalDataAccess::asyncConnect() { return boost::make_ready_future(); }

std::function<void()> LocalDataAccess::registerConnectionListener(std::function<void(bool)> listener) {
  // The listener is called before this returns and is not kept, so the returned function has
  // nothing to undo.
  if (listener) listener(true);  // always connected: there is no peer
  return [] {};
}

int LocalDataAccess::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

int LocalDataAccess::writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

}  // namespace vantor::corla::rr::da
