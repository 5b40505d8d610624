#pragma once
// What the binding knows of a record's OPC UA entity: how to make one and how to recognise one.

#include <memory>

namespace vantor::corla::opcua::detail::binding {

template <class T>
struct CorlaOpcUaTraits;  // specialised per record by the generated entities:
//   using Impl = <the entity class>;
//   static T* makeImpl();              // a new zero-filled entity, caller owned
//   static bool isImpl(const T* data); // not null and an OPC UA entity of T

}  // namespace vantor::corla::opcua::detail::binding
