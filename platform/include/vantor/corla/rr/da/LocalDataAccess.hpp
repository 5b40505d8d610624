#pragma once
// The stand-in's data-access client. The data-access service is not on this machine: this client
// creates entities through a transport object and keeps, per entity type, when it was last written,
// which a read reports in its SampleInfo. It never changes the entity it reads into.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "vantor/corla/rr/da/DataAccess.hpp"

namespace vantor::corla::rr::da {

class LocalDataAccess : public DataAccessSync {
 public:
  explicit LocalDataAccess(std::shared_ptr<Corla> corla);

  void* create(const std::string& library, const std::string& typeName) override;
  void read(ps::DataEntityBase& entity, SampleInfo& info) override;
  void write(ps::DataEntityBase& entity) override;

  std::shared_ptr<Corla> getCorla() const override { return corla_; }
  future<void> asyncConnect() override;
  std::function<void()> registerConnectionListener(std::function<void(bool)> listener) override;

  // How many reads and writes were served, for the tests of the callers.
  int reads() const;
  int writes() const;

 private:
  std::shared_ptr<Corla> corla_;
  mutable std::mutex mutex_;
  std::map<std::type_index, double> written_;  // entity type -> seconds of its last write
  int reads_ = 0;
  int writes_ = 0;
};

}  // namespace vantor::corla::rr::da
