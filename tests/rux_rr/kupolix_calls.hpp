#pragma once
// Every kupolix command, as a table generated from the definition (gen_kupolix_calls.py): the
// recording implementations a peer serves, and one call per method through each client kind with
// the answer it must get back, "<Interface>.<Method>(<argument>)".

#include <cstdint>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/future.hpp"
#include "vantor/corla/rux/rr/RuxServer.hpp"

namespace kupolixtest {

// The two clients of every interface, created through the layer by name; the generated table
// reaches them by name.
class KupolixClients {
 public:
  struct Clients;

  KupolixClients(const std::string& authority, const vantor::corla::qos::QoSList& qos = {});
  ~KupolixClients();

  Clients& clients() { return *clients_; }

 private:
  std::unique_ptr<Clients> clients_;
};

struct KupolixCall {
  std::string name;  // "AzrotCmds.MoveTo"
  std::function<std::string(KupolixClients&)> callSync;
  std::function<vantor::corla::future<std::string>(KupolixClients&)> callAsync;
  std::string expected;
};

std::vector<KupolixCall> kupolixCalls();

// Registers a recording implementation of every interface, under the interface's name.
void serveKupolix(vantor::corla::rux::detail::rr::RuxServer& server, bool synchronous);

// The server bindings of the recording implementations, one per interface in the order of the
// definition, not registered: for feeding requests to processRequest directly, on the server's
// thread (it replies through `server`, which must outlive them).
std::vector<std::shared_ptr<vantor::corla::rux::detail::rr::RuxRrEntity>> kupolixBindings(
    vantor::corla::rux::detail::rr::RuxServer& server, bool synchronous);

// The names of the 32 factories the binding exports.
std::vector<std::string> kupolixFactoryNames();

template <class T>
std::string describe(const T& value) {
  std::ostringstream text;
  if constexpr (std::is_enum_v<T>) {
    text << static_cast<int>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    text << std::setprecision(17) << value;
  } else {
    text << value;
  }
  return text.str();
}

// A structure argument as its rux entity's message holds it.
template <class Impl, class S>
std::string describeEntity(const std::shared_ptr<S>& value) {
  const auto* entity = dynamic_cast<const Impl*>(value.get());
  return entity ? entity->message()->ShortDebugString() : "<not a rux entity>";
}

// Sets every field, at any depth, to a value of its own (two elements per repeated field), so that
// the message is complete.
inline void fillMessage(google::protobuf::Message& message, int seed = 1) {
  using google::protobuf::FieldDescriptor;
  const auto* reflection = message.GetReflection();
  const auto* descriptor = message.GetDescriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* f = descriptor->field(i);
    const int n = seed * 10 + i;
    const int count = f->is_repeated() ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      const bool add = f->is_repeated();
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_DOUBLE:
          add ? reflection->AddDouble(&message, f, n + 0.5 + k) : reflection->SetDouble(&message, f, n + 0.5);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          add ? reflection->AddFloat(&message, f, n + 0.25f) : reflection->SetFloat(&message, f, n + 0.25f);
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          add ? reflection->AddBool(&message, f, true) : reflection->SetBool(&message, f, true);
          break;
        case FieldDescriptor::CPPTYPE_INT32:
          add ? reflection->AddInt32(&message, f, -n) : reflection->SetInt32(&message, f, -n);
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          add ? reflection->AddUInt32(&message, f, n) : reflection->SetUInt32(&message, f, n);
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          add ? reflection->AddInt64(&message, f, -n) : reflection->SetInt64(&message, f, -n);
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          add ? reflection->AddUInt64(&message, f, n) : reflection->SetUInt64(&message, f, n);
          break;
        case FieldDescriptor::CPPTYPE_STRING:
          add ? reflection->AddString(&message, f, "s" + std::to_string(n + k))
              : reflection->SetString(&message, f, "s" + std::to_string(n));
          break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          const auto* last = f->enum_type()->value(f->enum_type()->value_count() - 1);
          add ? reflection->AddEnum(&message, f, last) : reflection->SetEnum(&message, f, last);
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
          fillMessage(add ? *reflection->AddMessage(&message, f) : *reflection->MutableMessage(&message, f), n + k);
          break;
      }
    }
  }
}

template <class Impl>
std::shared_ptr<Impl> cannedEntity() {
  auto entity = std::make_shared<Impl>();
  fillMessage(*entity->message());
  return entity;
}

inline vantor::corla::future<std::string> ready(std::string value) {
  vantor::corla::promise<std::string> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

}  // namespace kupolixtest
