#pragma once
// The process-wide registry of type objects, with the registration semantics of the newer
// library's TypeObjectRegistry, kept over 2.9's TypeObjectFactory (every registration is also
// entered there, so that the 2.9 library knows the type).
//
// Names: primitives under "_bool", "_byte", "_int16_t", "_int32_t", "_int64_t", "_uint16_t",
// "_uint32_t", "_uint64_t", "_float", "_double", "_longdouble", "_char", "_wchar"; strings and
// plain collections under the names their users give them; types under their type names.

#include <map>
#include <mutex>
#include <string>

#include <fastrtps/types/TypeObject.h>

#include "corla/dds/compat/ReturnCode.hpp"
#include "corla/dds/compat/TypeIdentifierPair.hpp"

namespace vantor::corla::dds::compat::xtypes {

using CompleteTypeObject = ::eprosima::fastrtps::types::CompleteTypeObject;

class TypeObjectRegistry {
 public:
  TypeObjectRegistry();

  // RETCODE_OK with the identifiers when the name is known, RETCODE_NO_DATA (ids untouched) otherwise.
  dds::ReturnCode_t get_type_identifiers(const std::string& type_name, TypeIdentifierPair& ids) const;

  // Registers a complete type object under its type name and fills ids with its identifiers.
  // RETCODE_OK when the name is new or already bound to an equal type; RETCODE_BAD_PARAMETER,
  // ids untouched, when the name is bound to a different type.
  dds::ReturnCode_t register_type_object(const std::string& type_name, const CompleteTypeObject& object,
                                         TypeIdentifierPair& ids);

  // Binds a name to the fully descriptive identifier in ids.type_identifier1() (a string or a
  // plain collection). RETCODE_OK when the name is new or bound to an equal identifier;
  // RETCODE_BAD_PARAMETER when it is bound to another one, or when the identifier is a hash.
  dds::ReturnCode_t register_type_identifier(const std::string& type_name, TypeIdentifierPair& ids);

  // The complete type object registered under the name; RETCODE_NO_DATA when there is none.
  dds::ReturnCode_t get_type_object(const std::string& type_name, CompleteTypeObject& object) const;

 private:
  struct Entry {
    TypeIdentifierPair ids;
    bool hasObject = false;
    CompleteTypeObject object;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The registry of this process.
TypeObjectRegistry& type_object_registry();

// The complete identifier in the pair: the first one that is complete or fully descriptive.
// `found` tells whether there was one.
TypeIdentifier retrieve_complete_type_identifier(const TypeIdentifierPair& ids, bool& found);

}  // namespace vantor::corla::dds::compat::xtypes
