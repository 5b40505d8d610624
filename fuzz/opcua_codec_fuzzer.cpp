// The OPC UA binary decoder of the built-in types, as a server's responses feed it: a sequence of
// values, each a kind byte and the value's encoding. What decodes as a variant or a data value must
// encode again to bytes that decode.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quiet.hpp"
#include "platform/opcua/BinaryCodec.hpp"
#include "vantor/corla/opcua/DataValues.hpp"
#include "vantor/corla/opcua/UaCpp.hpp"

namespace {

namespace wire = vantor::corla::opcua::detail::wire;
using vantor::corla::opcua::detail::UaCpp;

template <class T, class Decode, class Encode>
void roundTrip(wire::Decoder& d, Decode decode, Encode encode) {
  UaCpp<T> value;
  (d.*decode)(value.get());
  std::string bytes;
  try {
    wire::Encoder e(bytes);
    (e.*encode)(*value.get());
  } catch (const wire::EncodeError&) {
    return;
  }
  UaCpp<T> again;
  wire::Decoder reread(bytes);
  try {
    (reread.*decode)(again.get());
  } catch (const wire::DecodeError&) {
    std::abort();  // the encoder wrote what the decoder refuses
  }
  if (reread.remaining() != 0) std::abort();
}

void decodeOne(wire::Decoder& d) {
  switch (d.byte() % 11) {
    case 0:
      return roundTrip<UA_Variant>(d, &wire::Decoder::variant, &wire::Encoder::variant);
    case 1: {
      roundTrip<UA_DataValue>(d, &wire::Decoder::dataValue, &wire::Encoder::dataValue);
      return;
    }
    case 2:
      return roundTrip<UA_NodeId>(d, &wire::Decoder::nodeId, &wire::Encoder::nodeId);
    case 3: {
      UaCpp<UA_NodeId> id;
      d.expandedNodeId(id.get());
      return;
    }
    case 4:
      return roundTrip<UA_QualifiedName>(d, &wire::Decoder::qualifiedName, &wire::Encoder::qualifiedName);
    case 5:
      return roundTrip<UA_LocalizedText>(d, &wire::Decoder::localizedText, &wire::Encoder::localizedText);
    case 6: {
      UaCpp<UA_String> s;
      d.string(s.get());
      return;
    }
    case 7:
      (void)d.extensionObject();
      return;
    case 8:
      d.skipDiagnosticInfo();
      return;
    case 9: {
      const UA_DataType* type = &UA_TYPES[d.byte() % UA_TYPES_COUNT];
      void* value = UA_new(type);
      try {
        d.value(value, type);
      } catch (...) {
        UA_delete(value, type);
        throw;
      }
      UA_delete(value, type);
      return;
    }
    default: {
      const UA_DateTime time = d.dateTime();
      (void)vantor::corla::opcua::detail::unixTimestamp(time, d.uint16());
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wire::Decoder d(data, size);
  try {
    while (d.remaining() > 0) decodeOne(d);
  } catch (const wire::DecodeError&) {
  }
  return 0;
}
