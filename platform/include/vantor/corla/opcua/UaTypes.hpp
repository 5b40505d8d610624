#pragma once
// The OPC UA value types of the corla layer, under the names and field names that the OPC UA C
// library of the layer uses (UA_DataValue, UA_Variant, UA_TYPES, UA_StatusCode_name, ...), so that
// code written against them moves to that library with a build change only. The memory layout is
// our own.
//
// Ownership follows that library's rules: memory held by a value is allocated with malloc and
// released by the value's _clear function; _init zero-fills; _copy makes a deep copy. A variant
// whose storageType is UA_VARIANT_DATA_NODELETE does not own its data. An empty array has
// arrayLength 0 and data == UA_EMPTY_ARRAY_SENTINEL; a scalar has arrayLength 0 and real data.

#include <cstddef>
#include <cstdint>

typedef bool UA_Boolean;
typedef int8_t UA_SByte;
typedef uint8_t UA_Byte;
typedef int16_t UA_Int16;
typedef uint16_t UA_UInt16;
typedef int32_t UA_Int32;
typedef uint32_t UA_UInt32;
typedef int64_t UA_Int64;
typedef uint64_t UA_UInt64;
typedef float UA_Float;
typedef double UA_Double;

// 100-nanosecond intervals since 1601-01-01 UTC.
typedef int64_t UA_DateTime;
#define UA_DATETIME_USEC 10LL
#define UA_DATETIME_MSEC (UA_DATETIME_USEC * 1000LL)
#define UA_DATETIME_SEC (UA_DATETIME_MSEC * 1000LL)
#define UA_DATETIME_UNIX_EPOCH (11644473600LL * UA_DATETIME_SEC)
UA_DateTime UA_DateTime_now();

typedef uint32_t UA_StatusCode;
#define UA_STATUSCODE_GOOD 0x00000000U
#define UA_STATUSCODE_UNCERTAIN 0x40000000U
#define UA_STATUSCODE_BAD 0x80000000U
#define UA_STATUSCODE_BADUNEXPECTEDERROR 0x80010000U
#define UA_STATUSCODE_BADINTERNALERROR 0x80020000U
#define UA_STATUSCODE_BADOUTOFMEMORY 0x80030000U
#define UA_STATUSCODE_BADCOMMUNICATIONERROR 0x80050000U
#define UA_STATUSCODE_BADENCODINGERROR 0x80060000U
#define UA_STATUSCODE_BADDECODINGERROR 0x80070000U
#define UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED 0x80080000U
#define UA_STATUSCODE_BADUNKNOWNRESPONSE 0x80090000U
#define UA_STATUSCODE_BADTIMEOUT 0x800A0000U
#define UA_STATUSCODE_BADSHUTDOWN 0x800C0000U
#define UA_STATUSCODE_BADSERVERNOTCONNECTED 0x800D0000U
#define UA_STATUSCODE_BADIDENTITYTOKENINVALID 0x80200000U
#define UA_STATUSCODE_BADSESSIONIDINVALID 0x80250000U
#define UA_STATUSCODE_BADSESSIONCLOSED 0x80260000U
#define UA_STATUSCODE_BADSESSIONNOTACTIVATED 0x80270000U
#define UA_STATUSCODE_BADSUBSCRIPTIONIDINVALID 0x80280000U
#define UA_STATUSCODE_BADNODEIDUNKNOWN 0x80340000U
#define UA_STATUSCODE_BADNOTWRITABLE 0x803B0000U
#define UA_STATUSCODE_BADTYPEMISMATCH 0x80740000U
#define UA_STATUSCODE_BADTOOMANYPUBLISHREQUESTS 0x80780000U
#define UA_STATUSCODE_BADNOSUBSCRIPTION 0x80790000U
#define UA_STATUSCODE_BADTCPMESSAGETYPEINVALID 0x807E0000U
#define UA_STATUSCODE_BADTCPSECURECHANNELUNKNOWN 0x807F0000U
#define UA_STATUSCODE_BADTCPMESSAGETOOLARGE 0x80800000U
#define UA_STATUSCODE_BADSECURECHANNELCLOSED 0x80860000U
#define UA_STATUSCODE_BADREQUESTTOOLARGE 0x80B80000U
#define UA_STATUSCODE_BADRESPONSETOOLARGE 0x80B90000U
#define UA_STATUSCODE_BADCONNECTIONREJECTED 0x80AC0000U
#define UA_STATUSCODE_BADCONNECTIONCLOSED 0x80AE0000U
#define UA_STATUSCODE_BADINVALIDARGUMENT 0x80AB0000U

// The standard name of a status code ("Good", "BadTypeMismatch"); the low 16 bits (info bits) are
// ignored. "Unknown StatusCode" for a code that has no name.
const char* UA_StatusCode_name(UA_StatusCode code);
inline bool UA_StatusCode_isBad(UA_StatusCode code) { return (code & 0x80000000U) != 0; }

typedef struct {
  size_t length;
  UA_Byte* data;  // not zero-terminated; NULL with length 0 is the null string
} UA_String;
typedef UA_String UA_ByteString;
typedef UA_String UA_XmlElement;

typedef struct {
  UA_UInt32 data1;
  UA_UInt16 data2;
  UA_UInt16 data3;
  UA_Byte data4[8];
} UA_Guid;

typedef enum {
  UA_NODEIDTYPE_NUMERIC = 0,
  UA_NODEIDTYPE_STRING = 3,
  UA_NODEIDTYPE_GUID = 4,
  UA_NODEIDTYPE_BYTESTRING = 5
} UA_NodeIdType;

typedef struct {
  UA_UInt16 namespaceIndex;
  UA_NodeIdType identifierType;
  union {
    UA_UInt32 numeric;
    UA_String string;
    UA_Guid guid;
    UA_ByteString byteString;
  } identifier;
} UA_NodeId;

typedef struct {
  UA_UInt16 namespaceIndex;
  UA_String name;
} UA_QualifiedName;

typedef struct {
  UA_String locale;
  UA_String text;
} UA_LocalizedText;

// One entry of the type table. Only the built-in types exist here; typeKind is the entry's index.
typedef struct {
  const char* typeName;
  UA_NodeId typeId;   // ns=0, numeric: the built-in type id (Boolean 1 ... DiagnosticInfo 25)
  UA_UInt16 memSize;  // 0 for the types a variant cannot hold here (see UA_DataType_isSupported)
  UA_Byte typeKind;
  UA_Boolean pointerFree;  // no member points to memory of its own
} UA_DataType;

#define UA_TYPES_COUNT 25
extern const UA_DataType UA_TYPES[UA_TYPES_COUNT];
#define UA_TYPES_BOOLEAN 0
#define UA_TYPES_SBYTE 1
#define UA_TYPES_BYTE 2
#define UA_TYPES_INT16 3
#define UA_TYPES_UINT16 4
#define UA_TYPES_INT32 5
#define UA_TYPES_UINT32 6
#define UA_TYPES_INT64 7
#define UA_TYPES_UINT64 8
#define UA_TYPES_FLOAT 9
#define UA_TYPES_DOUBLE 10
#define UA_TYPES_STRING 11
#define UA_TYPES_DATETIME 12
#define UA_TYPES_GUID 13
#define UA_TYPES_BYTESTRING 14
#define UA_TYPES_XMLELEMENT 15
#define UA_TYPES_NODEID 16
#define UA_TYPES_EXPANDEDNODEID 17
#define UA_TYPES_STATUSCODE 18
#define UA_TYPES_QUALIFIEDNAME 19
#define UA_TYPES_LOCALIZEDTEXT 20
#define UA_TYPES_EXTENSIONOBJECT 21
#define UA_TYPES_DATAVALUE 22
#define UA_TYPES_VARIANT 23
#define UA_TYPES_DIAGNOSTICINFO 24

// Whether values of the type can be held, copied, encoded and decoded here. ExpandedNodeId,
// ExtensionObject, DataValue, Variant and DiagnosticInfo inside a variant are skipped when decoded
// (the variant reads as empty) and refused when encoded.
UA_Boolean UA_DataType_isSupported(const UA_DataType* type);

typedef enum { UA_VARIANT_DATA = 0, UA_VARIANT_DATA_NODELETE = 1 } UA_VariantStorageType;

#define UA_EMPTY_ARRAY_SENTINEL ((void*)0x01)

typedef struct {
  const UA_DataType* type;  // NULL: the variant is empty
  UA_VariantStorageType storageType;
  size_t arrayLength;  // 0 for a scalar
  void* data;
  size_t arrayDimensionsSize;
  UA_UInt32* arrayDimensions;
} UA_Variant;

typedef struct {
  UA_Variant value;
  UA_DateTime sourceTimestamp;
  UA_DateTime serverTimestamp;
  UA_UInt16 sourcePicoseconds;  // 10-picosecond intervals, 0..9999
  UA_UInt16 serverPicoseconds;
  UA_StatusCode status;
  UA_Boolean hasValue : 1;
  UA_Boolean hasStatus : 1;
  UA_Boolean hasSourceTimestamp : 1;
  UA_Boolean hasServerTimestamp : 1;
  UA_Boolean hasSourcePicoseconds : 1;
  UA_Boolean hasServerPicoseconds : 1;
} UA_DataValue;

#define UA_ATTRIBUTEID_NODEID 1
#define UA_ATTRIBUTEID_VALUE 13

typedef struct {
  UA_NodeId nodeId;
  UA_UInt32 attributeId;
  UA_String indexRange;
  UA_QualifiedName dataEncoding;
} UA_ReadValueId;

typedef struct {
  UA_NodeId nodeId;
  UA_UInt32 attributeId;
  UA_String indexRange;
  UA_DataValue value;
} UA_WriteValue;

typedef struct {
  UA_DateTime timestamp;
  UA_UInt32 requestHandle;
  UA_StatusCode serviceResult;
} UA_ResponseHeader;

typedef struct {
  UA_ResponseHeader responseHeader;
  size_t resultsSize;
  UA_DataValue* results;  // in the order of the nodes read
} UA_ReadResponse;

typedef struct {
  UA_ResponseHeader responseHeader;
  size_t resultsSize;
  UA_StatusCode* results;  // in the order of the nodes written
} UA_WriteResponse;

// Generic operations on a value of a table type (p points at memSize bytes).
void UA_init(void* p, const UA_DataType* type);
void UA_clear(void* p, const UA_DataType* type);
UA_StatusCode UA_copy(const void* src, void* dst, const UA_DataType* type);
void* UA_new(const UA_DataType* type);
void UA_delete(void* p, const UA_DataType* type);
void* UA_Array_new(size_t size, const UA_DataType* type);
void UA_Array_delete(void* p, size_t size, const UA_DataType* type);
UA_StatusCode UA_Array_copy(const void* src, size_t size, void** dst, const UA_DataType* type);

// init (zero-fill), clear (release what the value owns, then zero-fill) and copy (deep; dst is
// overwritten, not cleared first) of every composite type above.
#define UA_DECLARE_VALUE_FUNCTIONS(T) \
  void T##_init(T* p);                \
  void T##_clear(T* p);               \
  UA_StatusCode T##_copy(const T* src, T* dst);
UA_DECLARE_VALUE_FUNCTIONS(UA_String)
UA_DECLARE_VALUE_FUNCTIONS(UA_NodeId)
UA_DECLARE_VALUE_FUNCTIONS(UA_QualifiedName)
UA_DECLARE_VALUE_FUNCTIONS(UA_LocalizedText)
UA_DECLARE_VALUE_FUNCTIONS(UA_Variant)
UA_DECLARE_VALUE_FUNCTIONS(UA_DataValue)
UA_DECLARE_VALUE_FUNCTIONS(UA_ReadValueId)
UA_DECLARE_VALUE_FUNCTIONS(UA_WriteValue)
UA_DECLARE_VALUE_FUNCTIONS(UA_ResponseHeader)
UA_DECLARE_VALUE_FUNCTIONS(UA_ReadResponse)
UA_DECLARE_VALUE_FUNCTIONS(UA_WriteResponse)
#undef UA_DECLARE_VALUE_FUNCTIONS

// Strings.
UA_String UA_String_fromChars(const char* chars);  // allocated copy; the null string for NULL
UA_Boolean UA_String_equal(const UA_String* a, const UA_String* b);

// Node ids.
UA_NodeId UA_NODEID_NUMERIC(UA_UInt16 namespaceIndex, UA_UInt32 identifier);
UA_NodeId UA_NODEID_STRING_ALLOC(UA_UInt16 namespaceIndex, const char* chars);
UA_Boolean UA_NodeId_equal(const UA_NodeId* a, const UA_NodeId* b);
UA_Boolean UA_NodeId_isNull(const UA_NodeId* p);

// Variants.
UA_Boolean UA_Variant_isEmpty(const UA_Variant* v);
UA_Boolean UA_Variant_isScalar(const UA_Variant* v);
UA_Boolean UA_Variant_hasScalarType(const UA_Variant* v, const UA_DataType* type);
UA_Boolean UA_Variant_hasArrayType(const UA_Variant* v, const UA_DataType* type);
// Points the variant at p (not copied; the variant then owns p, as with UA_VARIANT_DATA).
void UA_Variant_setScalar(UA_Variant* v, void* p, const UA_DataType* type);
UA_StatusCode UA_Variant_setScalarCopy(UA_Variant* v, const void* p, const UA_DataType* type);
UA_StatusCode UA_Variant_setArrayCopy(UA_Variant* v, const void* array, size_t size, const UA_DataType* type);
