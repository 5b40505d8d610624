/*
 * Maps type names to type identifiers and, for types registered with one, to the complete type
 * object. Primitives are entered at construction; other names arrive through the two registration
 * methods, which also pass each new name to the 2.9 factory. A type object is identified by a hash
 * of its serialized form, so comparing identifiers is enough to tell whether a repeated name means
 * the same type. One mutex guards the map, and the methods do not call one another while holding
 * it.
 */
#include "corla/dds/compat/TypeObjectRegistry.hpp"

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastrtps/types/TypeObjectFactory.h>
#include <fastrtps/utils/md5.h>

#include <vector>

namespace vantor::corla::dds::compat::xtypes {

namespace types = ::eprosima::fastrtps::types;

namespace {

// A hashed identifier says nothing about the type without the object behind it, unlike a
// descriptive one such as TK_INT32.
bool isHashed(const TypeIdentifier& id) { return id._d() == types::EK_COMPLETE || id._d() == types::EK_MINIMAL; }

// The complete identifier of an object: EK_COMPLETE and the first 14 bytes of the MD5 of the
// object's little-endian CDR form.
TypeIdentifier hashIdentifier(const types::TypeObject& object) {
  std::vector<char> buffer(types::TypeObject::getCdrSerializedSize(object) + 4);
  ::eprosima::fastcdr::FastBuffer fastBuffer(buffer.data(), buffer.size());
  ::eprosima::fastcdr::Cdr cdr(fastBuffer, ::eprosima::fastcdr::Cdr::LITTLE_ENDIANNESS,
                               ::eprosima::fastcdr::Cdr::DDS_CDR);
  object.serialize(cdr);
  MD5 md5;
  // Only the bytes actually written are hashed, so the spare room at the end of the buffer cannot
  // affect the identifier.
  md5.update(buffer.data(), static_cast<unsigned int>(cdr.getSerializedDataLength()));
  md5.finalize();
  TypeIdentifier id;
  id._d(types::EK_COMPLETE);
  for (std::size_t i = 0; i < sizeof(types::EquivalenceHash); ++i) id.equivalence_hash()[i] = md5.digest[i];
  return id;
}

}  // namespace

// For a primitive the discriminator alone is the whole identifier. These entries keep hasObject
// false, so get_type_object answers RETCODE_NO_DATA for them.
TypeObjectRegistry::TypeObjectRegistry() {
  const std::pair<const char*, types::TypeKind> primitives[] = {
      {"_bool", types::TK_BOOLEAN},    {"_byte", types::TK_BYTE},           {"_int16_t", types::TK_INT16},
      {"_int32_t", types::TK_INT32},   {"_int64_t", types::TK_INT64},       {"_uint16_t", types::TK_UINT16},
      {"_uint32_t", types::TK_UINT32}, {"_uint64_t", types::TK_UINT64},     {"_float", types::TK_FLOAT32},
      {"_double", types::TK_FLOAT64},  {"_longdouble", types::TK_FLOAT128}, {"_char", types::TK_CHAR8},
      {"_wchar", types::TK_CHAR16}};
  for (const auto& [name, kind] : primitives) {
    Entry entry;
    entry.ids.type_identifier1()._d(kind);
    entries_.emplace(name, std::move(entry));
  }
}

dds::ReturnCode_t TypeObjectRegistry::get_type_identifiers(const std::string& type_name,
                                                           TypeIdentifierPair& ids) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(type_name);
  if (it == entries_.end()) return dds::RETCODE_NO_DATA;
  ids = it->second.ids;
  return dds::RETCODE_OK;
}

dds::ReturnCode_t TypeObjectRegistry::register_type_object(const std::string& type_name,
                                                           const CompleteTypeObject& object, TypeIdentifierPair& ids) {
  types::TypeObject wrapped;
  wrapped._d(types::EK_COMPLETE);
  wrapped.complete(object);
  TypeIdentifierPair made;
  // Serializing and hashing need no shared state, so they are done before the lock is taken.
  made.type_identifier1(hashIdentifier(wrapped));

  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(type_name);
  if (it != entries_.end()) {
    // Equal hashes stand for equal types, so the stored object need not be compared. A name bound
    // to a descriptive identifier, such as "_bool", is refused here too.
    if (it->second.ids != made) return dds::RETCODE_BAD_PARAMETER;
    ids = it->second.ids;
    return dds::RETCODE_OK;
  }
  Entry entry;
  entry.ids = made;
  entry.hasObject = true;
  entry.object = object;
  entries_.emplace(type_name, std::move(entry));
  // Runs under the lock, so another thread that finds the name here also finds it in the factory.
  types::TypeObjectFactory::get_instance()->add_type_object(type_name, &made.type_identifier1(), &wrapped);
  ids = made;
  return dds::RETCODE_OK;
}

dds::ReturnCode_t TypeObjectRegistry::register_type_identifier(const std::string& type_name, TypeIdentifierPair& ids) {
  if (isHashed(ids.type_identifier1())) return dds::RETCODE_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(type_name);
  if (it != entries_.end()) {
    if (!(it->second.ids.type_identifier1() == ids.type_identifier1())) return dds::RETCODE_BAD_PARAMETER;
    ids = it->second.ids;
    return dds::RETCODE_OK;
  }
  Entry entry;
  // Only the first identifier is taken over; whatever the caller had in the second is dropped from
  // the entry and, through the next line, from ids.
  entry.ids.type_identifier1(ids.type_identifier1());
  // Must come before the entry is moved into the map.
  ids = entry.ids;
  entries_.emplace(type_name, std::move(entry));
  types::TypeObjectFactory::get_instance()->add_type_identifier(type_name, &ids.type_identifier1());
  return dds::RETCODE_OK;
}

dds::ReturnCode_t TypeObjectRegistry::get_type_object(const std::string& type_name, CompleteTypeObject& object) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(type_name);
  if (it == entries_.end() || !it->second.hasObject) return dds::RETCODE_NO_DATA;
  object = it->second.object;
  return dds::RETCODE_OK;
}

TypeObjectRegistry& type_object_registry() {
  // Built on first use; the language makes that initialisation safe when several threads arrive
  // together.
  static TypeObjectRegistry registry;
  return registry;
}

TypeIdentifier retrieve_complete_type_identifier(const TypeIdentifierPair& ids, bool& found) {
  for (const TypeIdentifier* id : {&ids.type_identifier1(), &ids.type_identifier2()}) {
    // Primitive kinds and plain collections pass as well as EK_COMPLETE. With EK_MINIMAL first and
    // EK_COMPLETE second, the second is returned.
    if (id->_d() != types::TK_NONE && id->_d() != types::EK_MINIMAL) {
      found = true;
      return *id;
    }
  }
  found = false;
  return TypeIdentifier();
}

}  // namespace vantor::corla::dds::compat::xtypes
