// Memory handling of the OPC UA value types: init, clear and deep copy.

#include "vantor/corla/opcua/UaTypes.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// The kind is the type id minus one, so String with id 12 gets kind 11. The same number is the
// entry's index in UA_TYPES. A memSize of 0 marks a type that is listed but not supported.
constexpr UA_DataType builtin(const char* name, UA_UInt32 id, UA_UInt16 memSize, bool pointerFree) {
  UA_DataType t{};
  t.typeName = name;
  t.typeId.namespaceIndex = 0;
  t.typeId.identifierType = UA_NODEIDTYPE_NUMERIC;
  t.typeId.identifier.numeric = id;
  t.memSize = memSize;
  t.typeKind = static_cast<UA_Byte>(id - 1);
  t.pointerFree = pointerFree;
  return t;
}

bool isStringKind(UA_Byte kind) {
  return kind == UA_TYPES_STRING || kind == UA_TYPES_BYTESTRING || kind == UA_TYPES_XMLELEMENT;
}

// Treats dst as raw memory: an old buffer in it is not freed. A null source gives a null string
// whatever its length says, and a failed allocation also leaves dst null, so freeBytes can be
// called on it in every case.
UA_StatusCode copyBytes(const UA_String& src, UA_String& dst) {
  dst.length = 0;
  dst.data = nullptr;
  if (src.data == nullptr) return UA_STATUSCODE_GOOD;
  // An empty, non-null string keeps its "empty" meaning through the sentinel.
  if (src.length == 0) {
    dst.data = static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL);
    return UA_STATUSCODE_GOOD;
  }
  dst.data = static_cast<UA_Byte*>(std::malloc(src.length));
  if (!dst.data) return UA_STATUSCODE_BADOUTOFMEMORY;
  std::memcpy(dst.data, src.data, src.length);
  dst.length = src.length;
  return UA_STATUSCODE_GOOD;
}

// The sentinel never came from malloc and must not reach free. Resetting the fields makes a second
// call harmless.
void freeBytes(UA_String& s) {
  if (s.data != static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL)) std::free(s.data);
  s.data = nullptr;
  s.length = 0;
}

}  // namespace

// The order is fixed: each entry must stand at its id minus one, because code here indexes the
// table with the same UA_TYPES_ constants it compares with typeKind. The last flag may be true
// only for types that own no memory, since those are copied with memcpy and dropped without a
// clear.
const UA_DataType UA_TYPES[UA_TYPES_COUNT] = {
    builtin("Boolean", 1, sizeof(UA_Boolean), true),
    builtin("SByte", 2, sizeof(UA_SByte), true),
    builtin("Byte", 3, sizeof(UA_Byte), true),
    builtin("Int16", 4, sizeof(UA_Int16), true),
    builtin("UInt16", 5, sizeof(UA_UInt16), true),
    builtin("Int32", 6, sizeof(UA_Int32), true),
    builtin("UInt32", 7, sizeof(UA_UInt32), true),
    builtin("Int64", 8, sizeof(UA_Int64), true),
    builtin("UInt64", 9, sizeof(UA_UInt64), true),
    builtin("Float", 10, sizeof(UA_Float), true),
    builtin("Double", 11, sizeof(UA_Double), true),
    builtin("String", 12, sizeof(UA_String), false),
    builtin("DateTime", 13, sizeof(UA_DateTime), true),
    builtin("Guid", 14, sizeof(UA_Guid), true),
    builtin("ByteString", 15, sizeof(UA_ByteString), false),
    builtin("XmlElement", 16, sizeof(UA_XmlElement), false),
    builtin("NodeId", 17, sizeof(UA_NodeId), false),
    builtin("ExpandedNodeId", 18, 0, false),
    builtin("StatusCode", 19, sizeof(UA_StatusCode), true),
    builtin("QualifiedName", 20, sizeof(UA_QualifiedName), false),
    builtin("LocalizedText", 21, sizeof(UA_LocalizedText), false),
    builtin("ExtensionObject", 22, 0, false),
    builtin("DataValue", 23, 0, false),
    builtin("Variant", 24, 0, false),
    builtin("DiagnosticInfo", 25, 0, false),
};

// Counts in steps of 100 ns, hence the division of nanoseconds by 100. One second after the Unix
// epoch gives UA_DATETIME_UNIX_EPOCH + 10,000,000.
UA_DateTime UA_DateTime_now() {
  const auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
  return UA_DATETIME_UNIX_EPOCH + std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnix).count() / 100;
}

// Supported means a pointer into UA_TYPES itself. A descriptor with equal contents stored
// elsewhere is refused, as are the entries with size 0.
UA_Boolean UA_DataType_isSupported(const UA_DataType* type) {
  return type != nullptr && type >= UA_TYPES && type < UA_TYPES + UA_TYPES_COUNT && type->memSize != 0;
}

// ---- generic operations -------------------------------------------------------------------

void UA_init(void* p, const UA_DataType* type) { std::memset(p, 0, type->memSize); }

// Frees what the value owns but not the value's own memory, which is left zeroed and can be
// cleared again or reused. UA_delete is the variant that frees both.
void UA_clear(void* p, const UA_DataType* type) {
  const UA_Byte kind = type->typeKind;
  if (isStringKind(kind)) {
    UA_String_clear(static_cast<UA_String*>(p));
  } else if (kind == UA_TYPES_NODEID) {
    UA_NodeId_clear(static_cast<UA_NodeId*>(p));
  } else if (kind == UA_TYPES_QUALIFIEDNAME) {
    UA_QualifiedName_clear(static_cast<UA_QualifiedName*>(p));
  } else if (kind == UA_TYPES_LOCALIZEDTEXT) {
    UA_LocalizedText_clear(static_cast<UA_LocalizedText*>(p));
  } else {
    std::memset(p, 0, type->memSize);
  }
}

// dst is overwritten without being cleared, so it must not own anything yet. A type that is not
// pointer-free needs its own branch here; without one the call ends in BADINTERNALERROR and leaves
// dst untouched.
UA_StatusCode UA_copy(const void* src, void* dst, const UA_DataType* type) {
  const UA_Byte kind = type->typeKind;
  if (type->pointerFree) {
    std::memcpy(dst, src, type->memSize);
    return UA_STATUSCODE_GOOD;
  }
  if (isStringKind(kind)) return UA_String_copy(static_cast<const UA_String*>(src), static_cast<UA_String*>(dst));
  if (kind == UA_TYPES_NODEID) return UA_NodeId_copy(static_cast<const UA_NodeId*>(src), static_cast<UA_NodeId*>(dst));
  if (kind == UA_TYPES_QUALIFIEDNAME) {
    return UA_QualifiedName_copy(static_cast<const UA_QualifiedName*>(src), static_cast<UA_QualifiedName*>(dst));
  }
  if (kind == UA_TYPES_LOCALIZEDTEXT) {
    return UA_LocalizedText_copy(static_cast<const UA_LocalizedText*>(src), static_cast<UA_LocalizedText*>(dst));
  }
  return UA_STATUSCODE_BADINTERNALERROR;
}

// Zeroed memory is a valid empty value for the supported types, so a fresh object can go to
// UA_clear or UA_delete even if filling it failed halfway.
void* UA_new(const UA_DataType* type) { return std::calloc(1, type->memSize); }

void UA_delete(void* p, const UA_DataType* type) {
  if (!p) return;
  UA_clear(p, type);
  std::free(p);
}

// The sentinel keeps an empty array apart from a failed allocation, which is null. It must not be
// dereferenced or freed.
void* UA_Array_new(size_t size, const UA_DataType* type) {
  if (size == 0) return UA_EMPTY_ARRAY_SENTINEL;
  return std::calloc(size, type->memSize);
}

// size must be the element count of the allocation. Elements are cleared first because their
// buffers would be unreachable once the block is freed.
void UA_Array_delete(void* p, size_t size, const UA_DataType* type) {
  if (p == nullptr || p == UA_EMPTY_ARRAY_SENTINEL) return;
  if (!type->pointerFree) {
    auto* bytes = static_cast<UA_Byte*>(p);
    for (size_t i = 0; i < size; ++i) UA_clear(bytes + i * type->memSize, type);
  }
  std::free(p);
}

// Keeps null and empty apart: a null source gives null, a non-null source of size 0 gives the
// sentinel, and anything else gives a new block with deep copies of the elements. Null with a good
// status is therefore a valid result. *dst is overwritten, not freed.
UA_StatusCode UA_Array_copy(const void* src, size_t size, void** dst, const UA_DataType* type) {
  *dst = nullptr;
  if (src == nullptr) return UA_STATUSCODE_GOOD;
  if (size == 0) {
    *dst = UA_EMPTY_ARRAY_SENTINEL;
    return UA_STATUSCODE_GOOD;
  }
  void* out = UA_Array_new(size, type);
  if (!out) return UA_STATUSCODE_BADOUTOFMEMORY;
  if (type->pointerFree) {
    std::memcpy(out, src, size * type->memSize);
  } else {
    const auto* from = static_cast<const UA_Byte*>(src);
    auto* to = static_cast<UA_Byte*>(out);
    for (size_t i = 0; i < size; ++i) {
      if (UA_copy(from + i * type->memSize, to + i * type->memSize, type) != UA_STATUSCODE_GOOD) {
        // Clearing all elements is right even when the copy stopped early. If element 2 of 5
        // fails, elements 3 and 4 are still zero from calloc and have nothing to free.
        UA_Array_delete(out, size, type);
        return UA_STATUSCODE_BADOUTOFMEMORY;
      }
    }
  }
  *dst = out;
  return UA_STATUSCODE_GOOD;
}

// ---- strings ------------------------------------------------------------------------------

void UA_String_init(UA_String* p) { *p = UA_String{}; }
void UA_String_clear(UA_String* p) { freeBytes(*p); }
UA_StatusCode UA_String_copy(const UA_String* src, UA_String* dst) { return copyBytes(*src, *dst); }

// A null pointer gives a null string, while "" gives an empty one that holds the sentinel. The
// result owns its bytes, without the terminating zero, and is released with UA_String_clear.
UA_String UA_String_fromChars(const char* chars) {
  UA_String s{};
  if (!chars) return s;
  // The const_cast only satisfies the field type; copyBytes does not write through its source.
  UA_String view{std::strlen(chars), reinterpret_cast<UA_Byte*>(const_cast<char*>(chars))};
  copyBytes(view, s);
  return s;
}

// Null and empty strings compare equal, since only the length decides at 0. That test also keeps
// memcmp away from a null or sentinel pointer.
UA_Boolean UA_String_equal(const UA_String* a, const UA_String* b) {
  if (a->length != b->length) return false;
  return a->length == 0 || std::memcmp(a->data, b->data, a->length) == 0;
}

// ---- node ids and names -------------------------------------------------------------------

void UA_NodeId_init(UA_NodeId* p) { std::memset(p, 0, sizeof(*p)); }

// identifierType says which identifier member is in use, so it must still be intact when the
// buffer is freed; the reset comes last. Numeric and GUID ids own nothing.
void UA_NodeId_clear(UA_NodeId* p) {
  if (p->identifierType == UA_NODEIDTYPE_STRING) freeBytes(p->identifier.string);
  if (p->identifierType == UA_NODEIDTYPE_BYTESTRING) freeBytes(p->identifier.byteString);
  UA_NodeId_init(p);
}

// Works in a local value so that dst gets a consistent id in every case. If the string allocation
// fails, dst holds the right type with a null string and can still be cleared, which the copy
// functions for larger structures rely on.
UA_StatusCode UA_NodeId_copy(const UA_NodeId* src, UA_NodeId* dst) {
  UA_NodeId out;
  UA_NodeId_init(&out);
  out.namespaceIndex = src->namespaceIndex;
  out.identifierType = src->identifierType;
  UA_StatusCode status = UA_STATUSCODE_GOOD;
  switch (src->identifierType) {
    case UA_NODEIDTYPE_STRING:
      status = copyBytes(src->identifier.string, out.identifier.string);
      break;
    case UA_NODEIDTYPE_BYTESTRING:
      status = copyBytes(src->identifier.byteString, out.identifier.byteString);
      break;
    case UA_NODEIDTYPE_GUID:
      out.identifier.guid = src->identifier.guid;
      break;
    default:
      out.identifier.numeric = src->identifier.numeric;
      break;
  }
  *dst = out;
  return status;
}

UA_NodeId UA_NODEID_NUMERIC(UA_UInt16 namespaceIndex, UA_UInt32 identifier) {
  UA_NodeId id;
  UA_NodeId_init(&id);
  id.namespaceIndex = namespaceIndex;
  id.identifierType = UA_NODEIDTYPE_NUMERIC;
  id.identifier.numeric = identifier;
  return id;
}

// Copies the characters, so the caller owns the id and must release it with UA_NodeId_clear.
UA_NodeId UA_NODEID_STRING_ALLOC(UA_UInt16 namespaceIndex, const char* chars) {
  UA_NodeId id;
  UA_NodeId_init(&id);
  id.namespaceIndex = namespaceIndex;
  id.identifierType = UA_NODEIDTYPE_STRING;
  id.identifier.string = UA_String_fromChars(chars);
  return id;
}

// The types are compared first, so both sides use the same identifier member by the time one is
// read.
UA_Boolean UA_NodeId_equal(const UA_NodeId* a, const UA_NodeId* b) {
  if (a->namespaceIndex != b->namespaceIndex || a->identifierType != b->identifierType) return false;
  switch (a->identifierType) {
    case UA_NODEIDTYPE_STRING:
      return UA_String_equal(&a->identifier.string, &b->identifier.string);
    case UA_NODEIDTYPE_BYTESTRING:
      return UA_String_equal(&a->identifier.byteString, &b->identifier.byteString);
    case UA_NODEIDTYPE_GUID:
      return std::memcmp(&a->identifier.guid, &b->identifier.guid, sizeof(UA_Guid)) == 0;
    default:
      return a->identifier.numeric == b->identifier.numeric;
  }
}

// Only numeric 0 in namespace 0 is null. A string id with an empty string, or numeric 0 in
// namespace 1, is not.
UA_Boolean UA_NodeId_isNull(const UA_NodeId* p) {
  return p->namespaceIndex == 0 && p->identifierType == UA_NODEIDTYPE_NUMERIC && p->identifier.numeric == 0;
}

void UA_QualifiedName_init(UA_QualifiedName* p) { *p = UA_QualifiedName{}; }
void UA_QualifiedName_clear(UA_QualifiedName* p) {
  freeBytes(p->name);
  p->namespaceIndex = 0;
}
UA_StatusCode UA_QualifiedName_copy(const UA_QualifiedName* src, UA_QualifiedName* dst) {
  dst->namespaceIndex = src->namespaceIndex;
  return copyBytes(src->name, dst->name);
}

void UA_LocalizedText_init(UA_LocalizedText* p) { *p = UA_LocalizedText{}; }
void UA_LocalizedText_clear(UA_LocalizedText* p) {
  freeBytes(p->locale);
  freeBytes(p->text);
}
// Both copies run even if the first fails. Otherwise dst->text would keep whatever was in memory,
// and a later clear would free a stray pointer. The first failure is the one reported.
UA_StatusCode UA_LocalizedText_copy(const UA_LocalizedText* src, UA_LocalizedText* dst) {
  UA_StatusCode status = copyBytes(src->locale, dst->locale);
  UA_StatusCode textStatus = copyBytes(src->text, dst->text);
  return status != UA_STATUSCODE_GOOD ? status : textStatus;
}

// ---- variants and data values -------------------------------------------------------------

void UA_Variant_init(UA_Variant* p) { std::memset(p, 0, sizeof(*p)); }

// Frees only what the variant owns: with a storageType other than UA_VARIANT_DATA the pointers are
// just dropped. The variant ends up empty either way.
void UA_Variant_clear(UA_Variant* p) {
  if (p->storageType == UA_VARIANT_DATA && p->type != nullptr && UA_DataType_isSupported(p->type)) {
    // Length 0 with a real pointer is a scalar, one object to delete. Length 0 with the sentinel
    // is an empty array and must take the other branch, because UA_delete would try to clear and
    // free the sentinel.
    if (p->arrayLength == 0 && p->data != UA_EMPTY_ARRAY_SENTINEL) {
      UA_delete(p->data, p->type);
    } else {
      UA_Array_delete(p->data, p->arrayLength, p->type);
    }
  }
  if (p->storageType == UA_VARIANT_DATA) std::free(p->arrayDimensions);
  UA_Variant_init(p);
}

// Makes a deep copy and writes dst only on success, so a failed call leaves dst as it was. The
// storageType of src is not carried over, because the copy has its own allocation.
UA_StatusCode UA_Variant_copy(const UA_Variant* src, UA_Variant* dst) {
  UA_Variant out;
  UA_Variant_init(&out);
  if (src->type == nullptr) {
    *dst = out;
    return UA_STATUSCODE_GOOD;
  }
  if (!UA_DataType_isSupported(src->type)) return UA_STATUSCODE_BADINVALIDARGUMENT;
  out.type = src->type;
  UA_StatusCode status;
  // Typed variants with null data are not scalars, so they take the array branch, where
  // UA_Array_copy passes null through.
  if (UA_Variant_isScalar(src)) {
    out.data = UA_new(src->type);
    status = out.data ? UA_copy(src->data, out.data, src->type) : UA_STATUSCODE_BADOUTOFMEMORY;
  } else {
    status = UA_Array_copy(src->data, src->arrayLength, &out.data, src->type);
    out.arrayLength = src->arrayLength;
  }
  // Skipping size 0 also keeps the sentinel out of arrayDimensions, which UA_Variant_clear hands
  // straight to free.
  if (status == UA_STATUSCODE_GOOD && src->arrayDimensionsSize > 0) {
    void* dims = nullptr;
    status = UA_Array_copy(src->arrayDimensions, src->arrayDimensionsSize, &dims, &UA_TYPES[UA_TYPES_UINT32]);
    out.arrayDimensions = static_cast<UA_UInt32*>(dims);
    out.arrayDimensionsSize = src->arrayDimensionsSize;
  }
  if (status != UA_STATUSCODE_GOOD) {
    // out may be half filled here, with data missing, partly copied, or complete but without its
    // dimensions. The clear handles each case, since null pointers are ignored and uncopied
    // elements are zero.
    UA_Variant_clear(&out);
    return status;
  }
  *dst = out;
  return UA_STATUSCODE_GOOD;
}

UA_Boolean UA_Variant_isEmpty(const UA_Variant* v) { return v->type == nullptr; }

// Scalar and array differ only in length and pointer: length 0 with a real pointer is a scalar,
// length 0 with the sentinel is an empty array, and length 0 with null is neither. An array of one
// element has length 1 and is not a scalar.
UA_Boolean UA_Variant_isScalar(const UA_Variant* v) {
  return v->arrayLength == 0 && v->data != nullptr && v->data != UA_EMPTY_ARRAY_SENTINEL;
}

UA_Boolean UA_Variant_hasScalarType(const UA_Variant* v, const UA_DataType* type) {
  return v->type == type && UA_Variant_isScalar(v);
}

// Accepts empty arrays, whose data is the sentinel. Types are compared by address, so `type` must
// be the same descriptor the variant was set with.
UA_Boolean UA_Variant_hasArrayType(const UA_Variant* v, const UA_DataType* type) {
  return v->type == type && !UA_Variant_isScalar(v) && v->data != nullptr;
}

// Stores p itself without copying. If the variant is later cleared, p is freed with it, so it must
// come from UA_new or malloc. Earlier contents of v are overwritten, not released.
void UA_Variant_setScalar(UA_Variant* v, void* p, const UA_DataType* type) {
  UA_Variant_init(v);
  v->type = type;
  v->data = p;
}

// Touches v only once the copy is complete, so a failure leaves it unchanged.
// UA_Variant_setArrayCopy differs: it resets v first and leaves it empty on failure.
UA_StatusCode UA_Variant_setScalarCopy(UA_Variant* v, const void* p, const UA_DataType* type) {
  void* copy = UA_new(type);
  if (!copy) return UA_STATUSCODE_BADOUTOFMEMORY;
  UA_StatusCode status = UA_copy(p, copy, type);
  if (status != UA_STATUSCODE_GOOD) {
    UA_delete(copy, type);
    return status;
  }
  UA_Variant_setScalar(v, copy, type);
  return UA_STATUSCODE_GOOD;
}

UA_StatusCode UA_Variant_setArrayCopy(UA_Variant* v, const void* array, size_t size, const UA_DataType* type) {
  UA_Variant_init(v);
  void* copy = nullptr;
  UA_StatusCode status = UA_Array_copy(array, size, &copy, type);
  if (status != UA_STATUSCODE_GOOD) return status;
  v->type = type;
  v->arrayLength = size;
  // A null array of size 0 copies to null; the sentinel makes it an empty array, so
  // UA_Variant_hasArrayType accepts it.
  v->data = copy ? copy : UA_EMPTY_ARRAY_SENTINEL;
  return UA_STATUSCODE_GOOD;
}

void UA_DataValue_init(UA_DataValue* p) { std::memset(static_cast<void*>(p), 0, sizeof(*p)); }

void UA_DataValue_clear(UA_DataValue* p) {
  UA_Variant_clear(&p->value);
  UA_DataValue_init(p);
}

// The assignment takes over all plain fields but also the pointers of src->value, until
// UA_Variant_copy replaces them. If that fails, out.value still refers to memory owned by src, so
// out must not be cleared before returning.
UA_StatusCode UA_DataValue_copy(const UA_DataValue* src, UA_DataValue* dst) {
  UA_DataValue out = *src;
  UA_StatusCode status = UA_Variant_copy(&src->value, &out.value);
  if (status != UA_STATUSCODE_GOOD) return status;
  *dst = out;
  return UA_STATUSCODE_GOOD;
}

// ---- service values -----------------------------------------------------------------------

void UA_ReadValueId_init(UA_ReadValueId* p) { std::memset(p, 0, sizeof(*p)); }
// The members must be cleared before the final reset, which would otherwise overwrite the only
// pointers to their buffers.
void UA_ReadValueId_clear(UA_ReadValueId* p) {
  UA_NodeId_clear(&p->nodeId);
  UA_String_clear(&p->indexRange);
  UA_QualifiedName_clear(&p->dataEncoding);
  UA_ReadValueId_init(p);
}
// Starting from zero lets one clear undo a failure at any step: members not reached yet are empty,
// and finished ones are freed. dst is written only when the whole copy has succeeded.
UA_StatusCode UA_ReadValueId_copy(const UA_ReadValueId* src, UA_ReadValueId* dst) {
  UA_ReadValueId out;
  UA_ReadValueId_init(&out);
  out.attributeId = src->attributeId;
  UA_StatusCode status = UA_NodeId_copy(&src->nodeId, &out.nodeId);
  if (status == UA_STATUSCODE_GOOD) status = UA_String_copy(&src->indexRange, &out.indexRange);
  if (status == UA_STATUSCODE_GOOD) status = UA_QualifiedName_copy(&src->dataEncoding, &out.dataEncoding);
  if (status != UA_STATUSCODE_GOOD) {
    UA_ReadValueId_clear(&out);
    return status;
  }
  *dst = out;
  return UA_STATUSCODE_GOOD;
}

void UA_WriteValue_init(UA_WriteValue* p) { std::memset(static_cast<void*>(p), 0, sizeof(*p)); }
void UA_WriteValue_clear(UA_WriteValue* p) {
  UA_NodeId_clear(&p->nodeId);
  UA_String_clear(&p->indexRange);
  UA_DataValue_clear(&p->value);
  UA_WriteValue_init(p);
}
// Same scheme as UA_ReadValueId_copy. A failed UA_DataValue_copy leaves out.value zeroed, so the
// clear finds nothing to free there.
UA_StatusCode UA_WriteValue_copy(const UA_WriteValue* src, UA_WriteValue* dst) {
  UA_WriteValue out;
  UA_WriteValue_init(&out);
  out.attributeId = src->attributeId;
  UA_StatusCode status = UA_NodeId_copy(&src->nodeId, &out.nodeId);
  if (status == UA_STATUSCODE_GOOD) status = UA_String_copy(&src->indexRange, &out.indexRange);
  if (status == UA_STATUSCODE_GOOD) status = UA_DataValue_copy(&src->value, &out.value);
  if (status != UA_STATUSCODE_GOOD) {
    UA_WriteValue_clear(&out);
    return status;
  }
  *dst = out;
  return UA_STATUSCODE_GOOD;
}

void UA_ResponseHeader_init(UA_ResponseHeader* p) { *p = UA_ResponseHeader{}; }
void UA_ResponseHeader_clear(UA_ResponseHeader* p) { UA_ResponseHeader_init(p); }
// The header is treated as owning no memory, so assignment is a full copy; a pointer member added
// later would need real handling here and in the clear.
UA_StatusCode UA_ResponseHeader_copy(const UA_ResponseHeader* src, UA_ResponseHeader* dst) {
  *dst = *src;
  return UA_STATUSCODE_GOOD;
}

void UA_ReadResponse_init(UA_ReadResponse* p) { *p = UA_ReadResponse{}; }
// Each result may own a variant, so all are cleared before the block that holds them is freed.
void UA_ReadResponse_clear(UA_ReadResponse* p) {
  if (p->results != nullptr && p->results != UA_EMPTY_ARRAY_SENTINEL) {
    for (size_t i = 0; i < p->resultsSize; ++i) UA_DataValue_clear(&p->results[i]);
    std::free(p->results);
  }
  UA_ReadResponse_init(p);
}
UA_StatusCode UA_ReadResponse_copy(const UA_ReadResponse* src, UA_ReadResponse* dst) {
  UA_ReadResponse out;
  UA_ReadResponse_init(&out);
  out.responseHeader = src->responseHeader;
  if (src->resultsSize > 0) {
    out.results = static_cast<UA_DataValue*>(std::calloc(src->resultsSize, sizeof(UA_DataValue)));
    if (!out.results) return UA_STATUSCODE_BADOUTOFMEMORY;
    // Set before the loop because UA_ReadResponse_clear uses it to find the elements. Those after
    // a failed one are still zero from calloc, so clearing them frees nothing.
    out.resultsSize = src->resultsSize;
    for (size_t i = 0; i < src->resultsSize; ++i) {
      if (UA_DataValue_copy(&src->results[i], &out.results[i]) != UA_STATUSCODE_GOOD) {
        UA_ReadResponse_clear(&out);
        return UA_STATUSCODE_BADOUTOFMEMORY;
      }
    }
  }
  *dst = out;
  return UA_STATUSCODE_GOOD;
}

void UA_WriteResponse_init(UA_WriteResponse* p) { *p = UA_WriteResponse{}; }
// Status codes own nothing, so freeing the block is enough; free accepts null, and only the
// sentinel has to be kept away from it.
void UA_WriteResponse_clear(UA_WriteResponse* p) {
  if (p->results != UA_EMPTY_ARRAY_SENTINEL) std::free(p->results);
  UA_WriteResponse_init(p);
}
UA_StatusCode UA_WriteResponse_copy(const UA_WriteResponse* src, UA_WriteResponse* dst) {
  UA_WriteResponse out;
  UA_WriteResponse_init(&out);
  out.responseHeader = src->responseHeader;
  if (src->resultsSize > 0) {
    void* results = nullptr;
    UA_StatusCode status = UA_Array_copy(src->results, src->resultsSize, &results, &UA_TYPES[UA_TYPES_STATUSCODE]);
    // Returns without a clear because out owns nothing until the array copy has succeeded. For an
    // empty source, results stays null.
    if (status != UA_STATUSCODE_GOOD) return status;
    out.results = static_cast<UA_StatusCode*>(results);
    out.resultsSize = src->resultsSize;
  }
  *dst = out;
  return UA_STATUSCODE_GOOD;
}
