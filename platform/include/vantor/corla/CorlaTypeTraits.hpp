#pragma once
// Type traits of the interface-definition types: the library (interface) name and the traits name
// that binding factories are named after. The members of each specialisation are declared in the
// generated headers and defined in the interface-definition library.

namespace vantor::corla {

template <class T, bool IsSync>
struct CorlaTypeTraits {
  static const char* libraryName;
  static const char* name;
};

}  // namespace vantor::corla
