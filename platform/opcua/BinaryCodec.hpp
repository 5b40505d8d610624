#pragma once
// The OPC UA binary encoding of the built-in types.
//
// The decoder checks every length and count against the bytes that are left and against fixed
// limits before it allocates or reads, and raises DecodeError for anything malformed; a value it
// was decoding into is left in a state that its _clear function releases.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vantor/corla/opcua/UaTypes.hpp"

namespace vantor::corla::opcua::detail::wire {

// Limits of what the decoder accepts.
constexpr std::size_t kMaxArrayLength = 65535;
constexpr int kMaxNestingDepth = 16;
// What decoding one message may allocate in all. Small encodings grow in memory (an empty variant
// is one byte on the wire and a whole UA_Variant decoded), so a message within the size limit could
// otherwise take many times its size.
constexpr std::size_t kMaxDecodedBytes = 32 * 1024 * 1024;

// A value that cannot be encoded or decoded, with the status that says why.
class CodecError : public std::runtime_error {
 public:
  CodecError(UA_StatusCode status, const std::string& what) : std::runtime_error(what), status_(status) {}
  UA_StatusCode status() const { return status_; }

 private:
  UA_StatusCode status_;
};

class DecodeError : public CodecError {
 public:
  using CodecError::CodecError;
};

class EncodeError : public CodecError {
 public:
  using CodecError::CodecError;
};

// Appends encoded values to a byte string.
class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  void byte(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void boolean(bool v) { byte(v ? 1 : 0); }
  void int16(std::int16_t v) { uint16(static_cast<std::uint16_t>(v)); }
  void uint16(std::uint16_t v) { little(v, 2); }
  void int32(std::int32_t v) { uint32(static_cast<std::uint32_t>(v)); }
  void uint32(std::uint32_t v) { little(v, 4); }
  void int64(std::int64_t v) { uint64(static_cast<std::uint64_t>(v)); }
  void uint64(std::uint64_t v) { little(v, 8); }
  void float32(float v);
  void float64(double v);
  void dateTime(UA_DateTime v) { int64(v); }
  void statusCode(UA_StatusCode v) { uint32(v); }
  void raw(std::string_view bytes) { out_.append(bytes.data(), bytes.size()); }

  void string(const UA_String& s);  // the null string as length -1
  void string(std::string_view s);  // never null
  void nullString() { int32(-1); }
  void guid(const UA_Guid& g);
  void nodeId(const UA_NodeId& id);
  void qualifiedName(const UA_QualifiedName& q);
  void localizedText(const UA_LocalizedText& t);
  void variant(const UA_Variant& v);
  void dataValue(const UA_DataValue& dv);
  void emptyExtensionObject();  // null type id, no body
  void arrayLength(std::size_t n);

  // Encodes one value of a supported table type.
  void value(const void* p, const UA_DataType* type);

  std::size_t size() const { return out_.size(); }
  // Overwrites 4 bytes at `position` (a length known only after the body was written).
  void patchUInt32(std::size_t position, std::uint32_t v);

 private:
  void little(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string& out_;
};

// Reads encoded values from a byte range that it does not own.
class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t size, std::size_t allocationBudget = kMaxDecodedBytes)
      : p_(data), end_(data + size), budgetLeft_(allocationBudget) {}
  explicit Decoder(std::string_view bytes, std::size_t allocationBudget = kMaxDecodedBytes)
      : Decoder(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), allocationBudget) {}
  // Bytes nested in `outer`'s message (the body of an extension object), decoded on its budget.
  Decoder(std::string_view bytes, Decoder& outer)
      : Decoder(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0) {
    budget_ = outer.budget_;
  }
  explicit Decoder(std::string&&) = delete;  // would outlive the bytes it reads
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Counts `bytes` about to be allocated for decoded values against the budget; DecodeError
  // (BadEncodingLimitsExceeded) beyond it.
  void allocate(std::size_t bytes);

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* position() const { return p_; }
  void skip(std::size_t n);

  std::uint8_t byte();
  bool boolean() { return byte() != 0; }
  std::int16_t int16() { return static_cast<std::int16_t>(uint16()); }
  std::uint16_t uint16() { return static_cast<std::uint16_t>(little(2)); }
  std::int32_t int32() { return static_cast<std::int32_t>(uint32()); }
  std::uint32_t uint32() { return static_cast<std::uint32_t>(little(4)); }
  std::int64_t int64() { return static_cast<std::int64_t>(uint64()); }
  std::uint64_t uint64() { return little(8); }
  float float32();
  double float64();
  UA_DateTime dateTime() { return int64(); }
  UA_StatusCode statusCode() { return uint32(); }

  // Owning decodes: `out` must be initialised; on DecodeError it is left clearable.
  void string(UA_String* out);
  void guid(UA_Guid* out);
  void nodeId(UA_NodeId* out);
  void expandedNodeId(UA_NodeId* out);  // namespace URI and server index are dropped
  void qualifiedName(UA_QualifiedName* out);
  void localizedText(UA_LocalizedText* out);
  void variant(UA_Variant* out);
  void dataValue(UA_DataValue* out);

  // The bytes of a string without copying them; a null string gives an empty view.
  std::string_view stringView();
  void skipString() { stringView(); }
  void skipDiagnosticInfo();
  void skipExtensionObject();

  // An extension object: its type (numeric ids of namespace 0 only, else 0) and its binary body.
  struct ExtensionObject {
    std::uint32_t typeId = 0;
    std::uint8_t encoding = 0;  // 0 no body, 1 binary, 2 XML
    std::string_view body;
  };
  ExtensionObject extensionObject();

  // An array length: -1 (null) gives 0. Refuses a negative length, a length above kMaxArrayLength
  // and a length whose elements (of at least `minElementSize` bytes each) cannot fit in what is left.
  std::size_t arrayLength(std::size_t minElementSize);

  // Decodes one value of a supported table type into initialised memory at `p`.
  void value(void* p, const UA_DataType* type);

 private:
  void need(std::size_t n) const;
  void nodeIdBody(std::uint8_t encoding, UA_NodeId* out);
  std::uint64_t little(int bytes);
  void skipValue(const UA_DataType* type);

  // Counts nested variants, data values and diagnostic infos.
  struct Nesting {
    explicit Nesting(Decoder& d);
    ~Nesting() { --d_.depth_; }
    Decoder& d_;
  };

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  int depth_ = 0;
  std::size_t budgetLeft_;
  std::size_t* budget_ = &budgetLeft_;  // this decoder's, or the outer message's
};

// The least number of bytes one encoded value of the type takes.
std::size_t minEncodedSize(const UA_DataType* type);

}  // namespace vantor::corla::opcua::detail::wire
