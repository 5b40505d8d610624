/*
 * Converts OPC UA built-in values to their binary wire form and back. The encoder appends to out_;
 * the decoder moves p_ forward through a received message, checking the remaining length before it
 * reads. Both dispatch on a type's typeKind in value(), and variant() and dataValue() build on
 * that, so a change to the layout on one side needs the same change on the other. Decoding fills
 * structures that must be zeroed beforehand and attaches memory to them as early as it can, so
 * that clearing them after a DecodeError releases a half-decoded value. Nesting depth, array
 * length and total allocation are limited per message.
 */
#include "platform/opcua/BinaryCodec.hpp"

#include "vantor/corla/opcua/UaCpp.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace vantor::corla::opcua::detail::wire {

namespace {

// Flag bits of a variant's first byte; the low six bits hold the built-in type id. An array of
// type id 11 starts with 0x80 | 11 = 0x8B, or 0xCB when dimensions follow.
constexpr std::uint8_t kVariantArray = 0x80;
constexpr std::uint8_t kVariantDimensions = 0x40;

// For bytes that break the encoding's rules; tooLarge below is for input that exceeds a limit of
// this decoder. The two carry different status codes, so callers can tell them apart.
[[noreturn]] void malformed(const std::string& what) { throw DecodeError(UA_STATUSCODE_BADDECODINGERROR, what); }
[[noreturn]] void tooLarge(const std::string& what) {
  throw DecodeError(UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED, what);
}

// Wire ids start at 1 and UA_TYPES at 0: id 11 is entry 10. Id 0 and ids past the table give null,
// which the caller must check.
const UA_DataType* builtinType(std::uint8_t id) {
  return id >= 1 && id <= UA_TYPES_COUNT ? &UA_TYPES[id - 1] : nullptr;
}

// The inverse of builtinType; it relies on typeKind being the type's index in UA_TYPES.
std::uint8_t builtinId(const UA_DataType* type) { return static_cast<std::uint8_t>(type->typeKind + 1); }

}  // namespace

// The fewest bytes one value of the type can take on the wire, which Decoder::arrayLength uses to
// refuse counts that the rest of the message cannot hold. These must stay lower bounds: a figure
// set too high would reject valid arrays.
std::size_t minEncodedSize(const UA_DataType* type) {
  switch (type->typeKind) {
    case UA_TYPES_BOOLEAN:
    case UA_TYPES_SBYTE:
    case UA_TYPES_BYTE:
      return 1;
    case UA_TYPES_INT16:
    case UA_TYPES_UINT16:
      return 2;
    case UA_TYPES_INT32:
    case UA_TYPES_UINT32:
    case UA_TYPES_FLOAT:
    // The length prefix alone, as in a null or empty string.
    case UA_TYPES_STRING:
    case UA_TYPES_BYTESTRING:
    case UA_TYPES_XMLELEMENT:
    case UA_TYPES_STATUSCODE:
      return 4;
    case UA_TYPES_INT64:
    case UA_TYPES_UINT64:
    case UA_TYPES_DOUBLE:
    case UA_TYPES_DATETIME:
      return 8;
    case UA_TYPES_GUID:
      return 16;
    // The shortest node id form: an encoding byte and a one-byte identifier.
    case UA_TYPES_NODEID:
    case UA_TYPES_EXPANDEDNODEID:
      return 2;
    // Two bytes of namespace index plus the four-byte length of the name.
    case UA_TYPES_QUALIFIEDNAME:
      return 6;
    // A two-byte node id plus the encoding byte, exactly what emptyExtensionObject writes.
    case UA_TYPES_EXTENSIONOBJECT:
      return 3;
    default:
      return 1;  // LocalizedText, DataValue, Variant, DiagnosticInfo: one mask byte
  }
}

// ---- Encoder --------------------------------------------------------------------------------

void Encoder::float32(float v) {
  // Copying the bits, not converting the value, keeps NaN payloads and signed zero intact: 1.0f
  // goes out as the integer 0x3F800000.
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  uint32(bits);
}

void Encoder::float64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  uint64(bits);
}

// Keeps null and empty apart: a null data pointer is written as the null string, while a non-null
// pointer with length 0 is written as length 0. Decoder::string restores the same distinction.
void Encoder::string(const UA_String& s) {
  if (s.data == nullptr) return nullString();
  // The length prefix is a signed 32-bit integer, so 2147483647 bytes is the most it can express.
  if (s.length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw EncodeError(UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED, "string too long to encode");
  }
  int32(static_cast<std::int32_t>(s.length));
  if (s.length > 0) out_.append(reinterpret_cast<const char*>(s.data), s.length);
}

// An empty view is written as an empty string with length 0, not as the null string.
void Encoder::string(std::string_view s) {
  int32(static_cast<std::int32_t>(s.size()));
  out_.append(s.data(), s.size());
}

// The first three fields go out as integers and data4 as plain bytes in order; Decoder::guid
// depends on this split.
void Encoder::guid(const UA_Guid& g) {
  uint32(g.data1);
  uint16(g.data2);
  uint16(g.data3);
  for (std::uint8_t b : g.data4) byte(b);
}

// Picks the shortest numeric form that fits. Namespace 0 with id 85 takes two bytes (00 55),
// namespace 2 with id 1000 takes four (01 02 E8 03), and id 70000 needs the seven-byte form
// because it exceeds 0xFFFF.
void Encoder::nodeId(const UA_NodeId& id) {
  switch (id.identifierType) {
    case UA_NODEIDTYPE_NUMERIC:
      if (id.namespaceIndex == 0 && id.identifier.numeric <= 0xFF) {
        byte(0x00);
        byte(static_cast<std::uint8_t>(id.identifier.numeric));
      } else if (id.namespaceIndex <= 0xFF && id.identifier.numeric <= 0xFFFF) {
        byte(0x01);
        byte(static_cast<std::uint8_t>(id.namespaceIndex));
        uint16(static_cast<std::uint16_t>(id.identifier.numeric));
      } else {
        byte(0x02);
        uint16(id.namespaceIndex);
        uint32(id.identifier.numeric);
      }
      return;
    case UA_NODEIDTYPE_STRING:
      byte(0x03);
      uint16(id.namespaceIndex);
      string(id.identifier.string);
      return;
    case UA_NODEIDTYPE_GUID:
      byte(0x04);
      uint16(id.namespaceIndex);
      guid(id.identifier.guid);
      return;
    case UA_NODEIDTYPE_BYTESTRING:
      byte(0x05);
      uint16(id.namespaceIndex);
      string(id.identifier.byteString);
      return;
  }
  throw EncodeError(UA_STATUSCODE_BADENCODINGERROR, "node id of unknown identifier type");
}

void Encoder::qualifiedName(const UA_QualifiedName& q) {
  uint16(q.namespaceIndex);
  string(q.name);
}

void Encoder::localizedText(const UA_LocalizedText& t) {
  // Presence is judged by the data pointer, not the length, so an empty but non-null text still
  // gets its bit and a zero length.
  const std::uint8_t mask = (t.locale.data ? 0x01 : 0) | (t.text.data ? 0x02 : 0);
  byte(mask);
  if (mask & 0x01) string(t.locale);
  if (mask & 0x02) string(t.text);
}

// `p` must point to an object of exactly the type described by `type`, since the casts are
// unchecked. Types without a case here, such as a nested variant or a data value, raise
// EncodeError.
void Encoder::value(const void* p, const UA_DataType* type) {
  switch (type->typeKind) {
    case UA_TYPES_BOOLEAN:
      return boolean(*static_cast<const UA_Boolean*>(p));
    case UA_TYPES_SBYTE:
      return byte(static_cast<std::uint8_t>(*static_cast<const UA_SByte*>(p)));
    case UA_TYPES_BYTE:
      return byte(*static_cast<const UA_Byte*>(p));
    case UA_TYPES_INT16:
      return int16(*static_cast<const UA_Int16*>(p));
    case UA_TYPES_UINT16:
      return uint16(*static_cast<const UA_UInt16*>(p));
    case UA_TYPES_INT32:
      return int32(*static_cast<const UA_Int32*>(p));
    case UA_TYPES_UINT32:
      return uint32(*static_cast<const UA_UInt32*>(p));
    case UA_TYPES_INT64:
      return int64(*static_cast<const UA_Int64*>(p));
    case UA_TYPES_UINT64:
      return uint64(*static_cast<const UA_UInt64*>(p));
    case UA_TYPES_FLOAT:
      return float32(*static_cast<const UA_Float*>(p));
    case UA_TYPES_DOUBLE:
      return float64(*static_cast<const UA_Double*>(p));
    case UA_TYPES_STRING:
    case UA_TYPES_BYTESTRING:
    case UA_TYPES_XMLELEMENT:
      return string(*static_cast<const UA_String*>(p));
    case UA_TYPES_DATETIME:
      return dateTime(*static_cast<const UA_DateTime*>(p));
    case UA_TYPES_GUID:
      return guid(*static_cast<const UA_Guid*>(p));
    case UA_TYPES_NODEID:
      return nodeId(*static_cast<const UA_NodeId*>(p));
    case UA_TYPES_STATUSCODE:
      return statusCode(*static_cast<const UA_StatusCode*>(p));
    case UA_TYPES_QUALIFIEDNAME:
      return qualifiedName(*static_cast<const UA_QualifiedName*>(p));
    case UA_TYPES_LOCALIZEDTEXT:
      return localizedText(*static_cast<const UA_LocalizedText*>(p));
    default:
      break;
  }
  throw EncodeError(UA_STATUSCODE_BADENCODINGERROR, std::string("cannot encode a value of type ") + type->typeName);
}

// A variant without a type is the single byte 0. The checks come before the mask is written, so a
// variant refused by them adds nothing to the output.
void Encoder::variant(const UA_Variant& v) {
  if (v.type == nullptr) return byte(0);
  if (!UA_DataType_isSupported(v.type)) {
    throw EncodeError(UA_STATUSCODE_BADENCODINGERROR,
                      std::string("cannot encode a variant of type ") + v.type->typeName);
  }
  // An empty array must also have a non-null data pointer to get past this; it is then written as
  // an array of length 0.
  if (v.data == nullptr) throw EncodeError(UA_STATUSCODE_BADENCODINGERROR, "variant with a type but no data");
  std::uint8_t mask = builtinId(v.type);
  if (UA_Variant_isScalar(&v)) {
    byte(mask);
    return value(v.data, v.type);
  }
  mask |= kVariantArray;
  if (v.arrayDimensionsSize > 0) mask |= kVariantDimensions;
  byte(mask);
  arrayLength(v.arrayLength);
  const auto* element = static_cast<const std::uint8_t*>(v.data);
  // Elements lie memSize bytes apart in memory, whatever their size on the wire.
  for (std::size_t i = 0; i < v.arrayLength; ++i) value(element + i * v.type->memSize, v.type);
  // Dimensions come after the elements, and their presence was already announced by the mask, so
  // both tests must agree.
  if (v.arrayDimensionsSize > 0) {
    arrayLength(v.arrayDimensionsSize);
    for (std::size_t i = 0; i < v.arrayDimensionsSize; ++i) uint32(v.arrayDimensions[i]);
  }
}

void Encoder::dataValue(const UA_DataValue& dv) {
  // One bit per field present: a value with only a source timestamp gives 0x01 | 0x04 = 0x05.
  const std::uint8_t mask = (dv.hasValue ? 0x01 : 0) | (dv.hasStatus ? 0x02 : 0) | (dv.hasSourceTimestamp ? 0x04 : 0) |
                            (dv.hasServerTimestamp ? 0x08 : 0) | (dv.hasSourcePicoseconds ? 0x10 : 0) |
                            (dv.hasServerPicoseconds ? 0x20 : 0);
  byte(mask);
  if (dv.hasValue) variant(dv.value);
  if (dv.hasStatus) statusCode(dv.status);
  if (dv.hasSourceTimestamp) dateTime(dv.sourceTimestamp);
  // The source picoseconds go before the server timestamp although their bit is higher: the wire
  // order is not the bit order, and Decoder::dataValue reads in this same order.
  if (dv.hasSourcePicoseconds) uint16(dv.sourcePicoseconds);
  if (dv.hasServerTimestamp) dateTime(dv.serverTimestamp);
  if (dv.hasServerPicoseconds) uint16(dv.serverPicoseconds);
}

// The decoder's extensionObject reads these three bytes back as type id 0 with no body.
void Encoder::emptyExtensionObject() {
  byte(0x00);  // two-byte node id 0
  byte(0x00);
  byte(0x00);  // no body
}

void Encoder::arrayLength(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw EncodeError(UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED, "array too long to encode");
  }
  int32(static_cast<std::int32_t>(n));
}

// Overwrites four bytes already in the output, lowest byte first, for a number known only after
// later data was written. The caller must have reserved them at `position`; the index is not
// checked.
void Encoder::patchUInt32(std::size_t position, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_[position + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- Decoder --------------------------------------------------------------------------------

Decoder::Nesting::Nesting(Decoder& d) : d_(d) {
  // Counts one level for as long as the guard lives. A constructor that throws gets no destructor
  // call, so the increment has to be undone here before raising.
  if (++d_.depth_ > kMaxNestingDepth) {
    --d_.depth_;
    tooLarge("values nested too deeply");
  }
}

void Decoder::need(std::size_t n) const {
  if (remaining() < n) malformed("message ends inside a value");
}

void Decoder::skip(std::size_t n) {
  need(n);
  p_ += n;
}

// Assembles an unsigned integer of up to eight bytes, lowest byte first: E8 03 gives 0xE8 | 0x03
// << 8 = 1000. The cast to 64 bits precedes the shift, since shifting a plain int by 32 or more is
// undefined.
std::uint64_t Decoder::little(int bytes) {
  need(static_cast<std::size_t>(bytes));
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
  p_ += bytes;
  return v;
}

std::uint8_t Decoder::byte() {
  need(1);
  return *p_++;
}

float Decoder::float32() {
  const std::uint32_t bits = uint32();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double Decoder::float64() {
  const std::uint64_t bits = uint64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Charges an allocation against the message's budget and must be called before the memory is
// requested. With 8-byte pointers a 4-byte string costs 20, so many tiny strings cannot slip past
// the limit through heap overhead.
void Decoder::allocate(std::size_t bytes) {
  // Each allocation costs the heap about two words more than asked for.
  const std::size_t cost = bytes + 2 * sizeof(void*);
  // Compared before subtracting, because the budget is unsigned in effect and must not drop below
  // zero.
  if (cost > *budget_) {
    tooLarge("decoded values over " + std::to_string(kMaxDecodedBytes) + " bytes in one message");
  }
  *budget_ -= cost;
}

// Reads an element count and refuses it before anything is allocated for it. A null array (-1)
// comes back as 0, the same as an empty one.
std::size_t Decoder::arrayLength(std::size_t minElementSize) {
  const std::int32_t n = int32();
  if (n == -1) return 0;
  if (n < 0) malformed("negative array length");
  const auto count = static_cast<std::size_t>(n);
  if (count > kMaxArrayLength) tooLarge("array of " + std::to_string(count) + " elements exceeds the limit");
  // Dividing avoids the overflow that multiplying the count could cause. With 10 bytes left and
  // 8-byte elements, 10 / 8 = 1, so a count of 2 is refused. A minimum size of 0 is treated as 1
  // to avoid dividing by zero.
  if (count > remaining() / (minElementSize ? minElementSize : 1)) malformed("array longer than the message");
  return count;
}

// Returns a view into the message itself, with no copy and no charge to the budget; it must not
// outlive the message buffer.
std::string_view Decoder::stringView() {
  const std::int32_t n = int32();
  if (n == -1) return {};
  if (n < 0) malformed("negative string length");
  const auto length = static_cast<std::size_t>(n);
  need(length);
  std::string_view view(reinterpret_cast<const char*>(p_), length);
  p_ += length;
  return view;
}

// Copies the string into memory that `out` then owns. `out` must be zeroed on entry, since the
// null and empty cases leave its length untouched.
void Decoder::string(UA_String* out) {
  const std::int32_t n = int32();
  if (n == -1) return;  // the null string: out stays {0, NULL}
  if (n < 0) malformed("negative string length");
  const auto length = static_cast<std::size_t>(n);
  need(length);
  if (length == 0) {
    // The non-null marker tells an empty string from a null one without allocating.
    out->data = static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL);
    return;
  }
  allocate(length);
  out->data = static_cast<UA_Byte*>(std::malloc(length));
  if (!out->data) throw DecodeError(UA_STATUSCODE_BADOUTOFMEMORY, "out of memory");
  std::memcpy(out->data, p_, length);
  out->length = length;
  p_ += length;
}

void Decoder::guid(UA_Guid* out) {
  // Checking all 16 bytes up front also covers the raw copy of the last 8, which does no check of
  // its own.
  need(16);
  out->data1 = uint32();
  out->data2 = uint16();
  out->data3 = uint16();
  std::memcpy(out->data4, p_, 8);
  p_ += 8;
}

void Decoder::nodeId(UA_NodeId* out) { nodeIdBody(byte(), out); }

// Takes the encoding byte separately so that expandedNodeId can strip its flags first. A plain
// node id passes the byte unmasked, so flag bits there are refused as an unknown encoding.
void Decoder::nodeIdBody(std::uint8_t encoding, UA_NodeId* out) {
  switch (encoding) {
    case 0x00:
      out->identifierType = UA_NODEIDTYPE_NUMERIC;
      // The two-byte form carries no namespace, so the index stays at the 0 that `out` came with.
      out->identifier.numeric = byte();
      return;
    case 0x01:
      out->identifierType = UA_NODEIDTYPE_NUMERIC;
      out->namespaceIndex = byte();
      out->identifier.numeric = uint16();
      return;
    case 0x02:
      out->identifierType = UA_NODEIDTYPE_NUMERIC;
      out->namespaceIndex = uint16();
      out->identifier.numeric = uint32();
      return;
    case 0x03:
      out->namespaceIndex = uint16();
      // Set before the string is read: should that fail, or the id be cleared later, the
      // identifier is released as a string and not taken for a number.
      out->identifierType = UA_NODEIDTYPE_STRING;
      string(&out->identifier.string);
      return;
    case 0x04:
      out->namespaceIndex = uint16();
      out->identifierType = UA_NODEIDTYPE_GUID;
      guid(&out->identifier.guid);
      return;
    case 0x05:
      out->namespaceIndex = uint16();
      out->identifierType = UA_NODEIDTYPE_BYTESTRING;
      string(&out->identifier.byteString);
      return;
    default:
      malformed("unknown node id encoding " + std::to_string(encoding));
  }
}

// Keeps only the node id. The namespace URI and server index are read merely to reach the next
// value; 0x83, for example, is a string id (0x03) followed by a URI.
void Decoder::expandedNodeId(UA_NodeId* out) {
  const std::uint8_t encoding = byte();
  nodeIdBody(encoding & 0x3F, out);
  if (encoding & 0x80) skipString();  // namespace URI
  if (encoding & 0x40) uint32();      // server index
}

void Decoder::qualifiedName(UA_QualifiedName* out) {
  out->namespaceIndex = uint16();
  string(&out->name);
}

void Decoder::localizedText(UA_LocalizedText* out) {
  const std::uint8_t mask = byte();
  if (mask & ~0x03) malformed("unknown localized text mask bits");
  if (mask & 0x01) string(&out->locale);
  if (mask & 0x02) string(&out->text);
}

// The counterpart of Encoder::value, with the same set of types. `p` must point to a zeroed object
// of that type, as the string and node id readers leave some fields untouched.
void Decoder::value(void* p, const UA_DataType* type) {
  switch (type->typeKind) {
    case UA_TYPES_BOOLEAN:
      *static_cast<UA_Boolean*>(p) = boolean();
      return;
    case UA_TYPES_SBYTE:
      *static_cast<UA_SByte*>(p) = static_cast<UA_SByte>(byte());
      return;
    case UA_TYPES_BYTE:
      *static_cast<UA_Byte*>(p) = byte();
      return;
    case UA_TYPES_INT16:
      *static_cast<UA_Int16*>(p) = int16();
      return;
    case UA_TYPES_UINT16:
      *static_cast<UA_UInt16*>(p) = uint16();
      return;
    case UA_TYPES_INT32:
      *static_cast<UA_Int32*>(p) = int32();
      return;
    case UA_TYPES_UINT32:
      *static_cast<UA_UInt32*>(p) = uint32();
      return;
    case UA_TYPES_INT64:
      *static_cast<UA_Int64*>(p) = int64();
      return;
    case UA_TYPES_UINT64:
      *static_cast<UA_UInt64*>(p) = uint64();
      return;
    case UA_TYPES_FLOAT:
      *static_cast<UA_Float*>(p) = float32();
      return;
    case UA_TYPES_DOUBLE:
      *static_cast<UA_Double*>(p) = float64();
      return;
    case UA_TYPES_STRING:
    case UA_TYPES_BYTESTRING:
    case UA_TYPES_XMLELEMENT:
      string(static_cast<UA_String*>(p));
      return;
    case UA_TYPES_DATETIME:
      *static_cast<UA_DateTime*>(p) = dateTime();
      return;
    case UA_TYPES_GUID:
      guid(static_cast<UA_Guid*>(p));
      return;
    case UA_TYPES_NODEID:
      nodeId(static_cast<UA_NodeId*>(p));
      return;
    case UA_TYPES_STATUSCODE:
      *static_cast<UA_StatusCode*>(p) = statusCode();
      return;
    case UA_TYPES_QUALIFIEDNAME:
      qualifiedName(static_cast<UA_QualifiedName*>(p));
      return;
    case UA_TYPES_LOCALIZEDTEXT:
      localizedText(static_cast<UA_LocalizedText*>(p));
      return;
    default:
      break;
  }
  malformed(std::string("cannot decode a value of type ") + type->typeName);
}

// Reads past a value that variant() cannot store. What is decoded on the way still counts towards
// the budget and the nesting depth.
void Decoder::skipValue(const UA_DataType* type) {
  // Decoded into owners that release whatever was decoded, also when decoding fails.
  switch (type->typeKind) {
    case UA_TYPES_EXPANDEDNODEID: {
      UaCpp<UA_NodeId> id;
      expandedNodeId(id.get());
      return;
    }
    case UA_TYPES_EXTENSIONOBJECT:
      skipExtensionObject();
      return;
    case UA_TYPES_DATAVALUE: {
      UaCpp<UA_DataValue> dv;
      dataValue(dv.get());
      return;
    }
    case UA_TYPES_VARIANT: {
      UaCpp<UA_Variant> v;
      variant(v.get());
      return;
    }
    case UA_TYPES_DIAGNOSTICINFO:
      skipDiagnosticInfo();
      return;
    default:
      malformed(std::string("cannot skip a value of type ") + type->typeName);
  }
}

// Decodes into a zeroed `out`. A type that cannot be stored is still parsed in full, so that the
// read position stays right, and leaves `out` empty.
void Decoder::variant(UA_Variant* out) {
  Nesting nesting(*this);
  const std::uint8_t mask = byte();
  const std::uint8_t id = mask & 0x3F;
  const bool isArray = (mask & kVariantArray) != 0;
  const bool hasDimensions = (mask & kVariantDimensions) != 0;
  if (id == 0) {
    if (mask != 0) malformed("empty variant with array flags");
    return;
  }
  const UA_DataType* type = builtinType(id);
  if (!type) malformed("variant of unknown built-in type " + std::to_string(id));
  // After this check dimensions imply an array, so the comparison with `count` below never meets a
  // scalar.
  if (hasDimensions && !isArray) malformed("variant with dimensions but no array");

  const bool supported = UA_DataType_isSupported(type);
  std::size_t count = 0;
  if (!isArray) {
    if (!supported) {
      skipValue(type);
      return;
    }
    allocate(type->memSize);
    void* data = UA_new(type);
    if (!data) throw DecodeError(UA_STATUSCODE_BADOUTOFMEMORY, "out of memory");
    out->type = type;
    out->data = data;  // from here on, clearing `out` releases what was decoded
    value(data, type);
  } else {
    // The count is checked against the bytes left before it sizes the allocation.
    count = arrayLength(minEncodedSize(type));
    if (!supported) {
      for (std::size_t i = 0; i < count; ++i) skipValue(type);
    } else {
      allocate(count * type->memSize);
      void* data = UA_Array_new(count, type);
      if (!data) throw DecodeError(UA_STATUSCODE_BADOUTOFMEMORY, "out of memory");
      // Attached before the elements are decoded, so an element that fails leaves an array that
      // clearing `out` can release.
      out->type = type;
      out->data = data;
      out->arrayLength = count;
      auto* element = static_cast<std::uint8_t*>(data);
      for (std::size_t i = 0; i < count; ++i) value(element + i * type->memSize, type);
    }
  }
  if (hasDimensions) {
    const std::size_t dimensions = arrayLength(4);
    if (dimensions == 0) malformed("variant with an empty dimension list");
    std::uint64_t product = 1;
    allocate(dimensions * sizeof(UA_UInt32));
    UA_UInt32* dims = static_cast<UA_UInt32*>(std::calloc(dimensions, sizeof(UA_UInt32)));
    if (!dims) throw DecodeError(UA_STATUSCODE_BADOUTOFMEMORY, "out of memory");
    // For a stored array `out` now owns the dimensions; otherwise this method must free them
    // itself, on both the failing and the normal path.
    if (supported) {
      out->arrayDimensions = dims;
      out->arrayDimensionsSize = dimensions;
    }
    try {
      for (std::size_t i = 0; i < dimensions; ++i) {
        const std::int32_t d = int32();
        if (d < 0) malformed("negative array dimension");
        dims[i] = static_cast<UA_UInt32>(d);
        // Dimensions 2 and 3 give 6 and need six elements. A zero dimension brings the product to
        // 0, even after capping, and so matches only an empty array.
        product = product * dims[i];
        if (product > kMaxArrayLength) product = kMaxArrayLength + 1;  // stays a mismatch, never overflows
      }
    } catch (...) {
      if (!supported) std::free(dims);
      throw;
    }
    if (!supported) std::free(dims);
    if (product != count) malformed("array dimensions do not match the array length");
  }
  if (!supported) UA_Variant_init(out);
}

void Decoder::dataValue(UA_DataValue* out) {
  Nesting nesting(*this);
  const std::uint8_t mask = byte();
  if (mask & 0xC0) malformed("unknown data value mask bits");
  if (mask & 0x01) {
    // Set before the variant is read, so that a failure inside it leaves `out` already marked as
    // holding a value.
    out->hasValue = true;
    variant(&out->value);
  }
  if (mask & 0x02) {
    out->hasStatus = true;
    out->status = statusCode();
  }
  if (mask & 0x04) {
    out->hasSourceTimestamp = true;
    out->sourceTimestamp = dateTime();
  }
  if (mask & 0x10) {
    out->hasSourcePicoseconds = true;
    out->sourcePicoseconds = uint16();
  }
  if (mask & 0x08) {
    out->hasServerTimestamp = true;
    out->serverTimestamp = dateTime();
  }
  if (mask & 0x20) {
    out->hasServerPicoseconds = true;
    out->serverPicoseconds = uint16();
  }
}

// Reads past the fields whose bits are set. The nesting guard matters because an inner info can
// cost a single byte: a run of 0x40 bytes opens one more level per byte.
void Decoder::skipDiagnosticInfo() {
  Nesting nesting(*this);
  const std::uint8_t mask = byte();
  if (mask & 0x80) malformed("unknown diagnostic info mask bits");
  if (mask & 0x01) int32();  // symbolic id
  if (mask & 0x02) int32();  // namespace URI
  if (mask & 0x08) int32();  // locale
  if (mask & 0x04) int32();  // localized text
  if (mask & 0x10) skipString();
  if (mask & 0x20) statusCode();
  if (mask & 0x40) skipDiagnosticInfo();
}

// Reads the header and leaves the body undecoded, as a view into the message that must not outlive
// it.
Decoder::ExtensionObject Decoder::extensionObject() {
  ExtensionObject result;
  UaCpp<UA_NodeId> typeId;
  nodeId(typeId.get());
  // Only numeric ids of namespace 0 are passed on; for others typeId keeps its initial value and
  // the body is still delivered.
  if (typeId->namespaceIndex == 0 && typeId->identifierType == UA_NODEIDTYPE_NUMERIC) {
    result.typeId = typeId->identifier.numeric;
  }
  result.encoding = byte();
  if (result.encoding > 2) malformed("unknown extension object encoding");
  // Encodings 1 and 2 both have a length-prefixed body, so one read serves both; 0 means no body.
  if (result.encoding != 0) result.body = stringView();
  return result;
}

// Parsing alone moves the position past the object, so the result can be dropped.
void Decoder::skipExtensionObject() { extensionObject(); }

}  // namespace vantor::corla::opcua::detail::wire
