// The binary encoding: a few exact byte forms, and malformed input that must be refused cleanly.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/opcua/BinaryCodec.hpp"
#include "platform/opcua/ServiceMessages.hpp"
#include "platform/opcua/TcpMessages.hpp"
#include "vantor/corla/opcua/UriHelper.hpp"

using namespace vantor::corla::opcua::detail;
using namespace vantor::corla::opcua::detail::wire;

namespace {

// Two hex digits make one byte, and spaces between bytes are skipped one at a time, so inputs can
// be grouped with extra blanks. A byte's two digits must stand together, since substr takes both
// at once.
std::string bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::string hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Read as unsigned: a plain char of 0xff may be negative, and the shift would then index before
  // the start of digits.
  for (unsigned char c : data) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Gives `write` an Encoder that appends to a local string and returns the bytes as spaced hex, so
// an expectation can be compared as readable text.
template <class F>
std::string encoded(F write) {
  std::string out;
  Encoder e(out);
  write(e);
  return hex(out);
}

// Decoders of whole values, each releasing what it decoded.
void variant(Decoder& d) {
  UaCpp<UA_Variant> v;
  d.variant(v.get());
}
void dataValue(Decoder& d) {
  UaCpp<UA_DataValue> v;
  d.dataValue(v.get());
}
void nodeId(Decoder& d) {
  UaCpp<UA_NodeId> v;
  d.nodeId(v.get());
}
void readResponse(Decoder& d) {
  // The prefix has to be decoded first: it moves the decoder to the body, and its header is handed
  // on to decodeReadResponse.
  const ResponsePrefix prefix = decodeResponsePrefix(d);
  decodeReadResponse(d, prefix.header);
}
void publishResponse(Decoder& d) {
  // Called only to move the decoder past the prefix; decodePublishResponse takes no header.
  decodeResponsePrefix(d);
  decodePublishResponse(d);
}

// Runs `f`, which must refuse its input with a DecodeError of status `expected`.
template <class F>
void expectRefused(const char* name, UA_StatusCode expected, F f) {
  // Returning normally counts as a failure. Another exception type is not caught here and leaves
  // the helper, so it cannot pass for a refusal.
  try {
    f();
    ADD_FAILURE() << name << ": accepted";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(UA_StatusCode_name(e.status()), UA_StatusCode_name(expected)) << name << ": " << e.what();
  }
}

// A four-byte node id (namespace 0, number 0x027a = 634), then the response header: eight bytes of
// time, request handle 1, a good result, no diagnostics, a null string table and an empty
// additional header. It stops before the results, so each case appends its own count and contents.
const std::string kReadResponsePrefix =
    "01 00 7a 02" + repeat(" 00", 8) + " 01 00 00 00" + " 00 00 00 00" + " 00" + " ff ff ff ff" + " 00 00 00";
// The same header layout behind node id 0x033d = 829, with request handle 2; the publish case goes
// on from the subscription id.
const std::string kPublishResponsePrefix =
    "01 00 3d 03" + repeat(" 00", 8) + " 02 00 00 00 00 00 00 00 00 ff ff ff ff 00 00 00";

}  // namespace

TEST(BinaryEncoding, ValuesHaveTheirStandardByteForm) {
  UaCpp<UA_NodeId> small = parseNodeId("i=5");
  // The encoder picks the shortest form that fits. 300 is over one byte, so it takes the four-byte
  // form with 0x012c as "2c 01"; 70000 is over 65535 and needs the full numeric form, where the
  // namespace takes two bytes and the number four.
  UaCpp<UA_NodeId> fourByte = parseNodeId("ns=1;i=300");
  UaCpp<UA_NodeId> numeric = parseNodeId("ns=1;i=70000");
  UaCpp<UA_NodeId> text = parseNodeId("ns=2;s=ab");
  EXPECT_EQ(encoded([&](Encoder& e) { e.nodeId(*small); }), "00 05");
  EXPECT_EQ(encoded([&](Encoder& e) { e.nodeId(*fourByte); }), "01 01 2c 01");
  EXPECT_EQ(encoded([&](Encoder& e) { e.nodeId(*numeric); }), "02 01 00 70 11 01 00");
  EXPECT_EQ(encoded([&](Encoder& e) { e.nodeId(*text); }), "03 02 00 02 00 00 00 61 62");

  UA_Int32 five = 5;
  UA_DataValue dv;
  UA_DataValue_init(&dv);
  UA_Variant_setScalar(&dv.value, &five, &UA_TYPES[UA_TYPES_INT32]);
  // The variant only borrows `five` from the stack; NODELETE marks the data as not the variant's
  // to free.
  dv.value.storageType = UA_VARIANT_DATA_NODELETE;
  dv.hasValue = true;
  dv.sourceTimestamp = 0x0102030405060708;
  dv.hasSourceTimestamp = true;
  dv.sourcePicoseconds = 0x1234;
  dv.hasSourcePicoseconds = true;
  // The mask 0x15 is 0x01 for the value, 0x04 for the source timestamp and 0x10 for its
  // picoseconds. The fields follow in that order, low byte first, so 0x1234 ends the text as "34
  // 12".
  EXPECT_EQ(encoded([&](Encoder& e) { e.dataValue(dv); }), "15 06 05 00 00 00 08 07 06 05 04 03 02 01 34 12");

  UA_Int16 pair[2] = {1, -1};
  UA_Variant array;
  UA_Variant_init(&array);
  array.type = &UA_TYPES[UA_TYPES_INT16];
  array.storageType = UA_VARIANT_DATA_NODELETE;
  array.data = pair;
  array.arrayLength = 2;
  // 0x84 is the array flag 0x80 with built-in type 4, Int16. The length 2 takes four bytes, then
  // come 1 and -1 in two bytes each.
  EXPECT_EQ(encoded([&](Encoder& e) { e.variant(array); }), "84 02 00 00 00 01 00 ff ff");
}

TEST(BinaryEncoding, ValuesComeBackAsTheyWent) {
  const UA_Boolean b = true;
  const UA_Double d = -0.125;
  const UA_String s{3, reinterpret_cast<UA_Byte*>(const_cast<char*>("abc"))};
  const UA_UInt16 u[3] = {1, 2, 65535};
  struct Case {
    const void* data;
    std::size_t length;  // 0: scalar
    const UA_DataType* type;
  } cases[] = {{&b, 0, &UA_TYPES[UA_TYPES_BOOLEAN]},
               {&d, 0, &UA_TYPES[UA_TYPES_DOUBLE]},
               {&s, 0, &UA_TYPES[UA_TYPES_STRING]},
               {u, 3, &UA_TYPES[UA_TYPES_UINT16]}};
  for (const Case& c : cases) {
    UaCpp<UA_Variant> in;
    if (c.length == 0) {
      // The copying setters give the variant its own memory, so releasing it leaves the locals and
      // the string literal above alone.
      UA_Variant_setScalarCopy(in.get(), c.data, c.type);
    } else {
      UA_Variant_setArrayCopy(in.get(), c.data, c.length, c.type);
    }
    std::string wire;
    Encoder(wire).variant(*in);
    Decoder decoder(wire);
    UaCpp<UA_Variant> out;
    decoder.variant(out.get());
    // Leftover bytes would mean that the decoder read less than the encoder wrote, even if the
    // value looked right.
    EXPECT_EQ(decoder.remaining(), 0u);
    ASSERT_EQ(out->type, c.type) << c.type->typeName;
    EXPECT_EQ(out->arrayLength, c.length);
    std::string again;
    Encoder(again).variant(*out);
    // Compared by encoding again rather than in memory, where a string holds a pointer that
    // differs between copies. One check thus serves scalars, strings and arrays.
    EXPECT_EQ(hex(again), hex(wire)) << c.type->typeName;
  }
}

TEST(BinaryEncoding, ValuesOfTypesWithoutValueSupportAreSkippedNotRefused) {
  // A variant holding an extension object, then an Int32: the first reads as empty, the second as it is.
  const std::string input = bytes("16 01 00 41 01 01 02 00 00 00 aa bb   06 07 00 00 00");
  Decoder decoder(input);
  UaCpp<UA_Variant> skipped;
  decoder.variant(skipped.get());
  EXPECT_TRUE(UA_Variant_isEmpty(skipped.get()));
  UaCpp<UA_Variant> next;
  decoder.variant(next.get());
  ASSERT_TRUE(UA_Variant_hasScalarType(next.get(), &UA_TYPES[UA_TYPES_INT32]));
  EXPECT_EQ(*static_cast<UA_Int32*>(next->data), 7);
}

// `input` is hex text, turned into bytes just before `decode` runs on it.
struct MalformedCase {
  const char* name;
  std::string input;
  std::function<void(Decoder&)> decode;
  UA_StatusCode expected;
};

TEST(BinaryEncoding, MalformedValuesAreRefusedWithAStatus) {
  const UA_StatusCode bad = UA_STATUSCODE_BADDECODINGERROR;
  const UA_StatusCode limit = UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED;
  // The two statuses tell broken input from input that asks for too much. "86 ff ff ff 7f"
  // announces 2147483647 elements and hits the length limit, while "86 e8 03 00 00" announces a
  // permitted 1000 but carries one, so it is a decoding error. In "c6", 0x80 marks an array and
  // 0x40 its dimensions: two elements are given, but the dimensions 2 and 3 call for six.
  const MalformedCase cases[] = {
      {"empty input", "", variant, bad},
      {"truncated Int32", "06 05 00", variant, bad},
      {"string longer than the message", "0c 64 00 00 00 61 62 63", variant, bad},
      {"negative string length", "0c fe ff ff ff", variant, bad},
      {"array over the length limit", "86 ff ff ff 7f", variant, limit},
      {"array longer than the message", "86 e8 03 00 00 01 00 00 00", variant, bad},
      {"negative array length", "86 fb ff ff ff", variant, bad},
      {"array of strings cut in the third", "8c 03 00 00 00 01 00 00 00 61 01 00 00 00 62 05 00 00 00 63", variant,
       bad},
      {"unknown built-in type", "1e 00", variant, bad},
      {"empty variant with array flags", "80", variant, bad},
      {"dimensions without an array", "46 01 00 00 00", variant, bad},
      {"dimensions that do not match the length",
       "c6 02 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 02 00 00 00 03 00 00 00", variant, bad},
      {"negative dimension", "c6 00 00 00 00 01 00 00 00 ff ff ff ff", variant, bad},
      {"variants nested too deeply", repeat("18 ", 40) + "06 01 00 00 00", variant, limit},
      {"data values nested too deeply", repeat("01 17 ", 20) + "00", dataValue, limit},
      {"unknown data value mask bits", "40", dataValue, bad},
      {"data value without its timestamp", "04 01 02 03", dataValue, bad},
      {"unknown node id encoding", "07 00", nodeId, bad},
      {"node id with expanded flags", "80 05", nodeId, bad},
      {"unknown localized text mask bits", "15 04", variant, bad},
      {"unknown extension object encoding", "16 00 00 03", variant, bad},
      {"extension object body longer than the message", "16 00 00 01 10 00 00 00 aa", variant, bad},
      {"diagnostic infos nested too deeply", kReadResponsePrefix + " 00 00 00 00 01 00 00 00" + repeat(" 40", 30),
       readResponse, limit},
      {"more results than bytes", kReadResponsePrefix + " ff 00 00 00 00", readResponse, bad},
      {"data change of more items than bytes",
       kPublishResponsePrefix + " 01 00 00 00" /* subscription */ + " 00 00 00 00" /* no sequence numbers */ +
           " 00" /* more */ + " 05 00 00 00" /* sequence number */ + repeat(" 00", 8) /* time */ +
           " 01 00 00 00" /* one notification */ + " 01 00 2b 03 01 08 00 00 00" /* data change, 8 bytes */ +
           " 09 00 00 00 01 00 00 00" /* 9 items in 4 bytes */,
       publishResponse, bad},
  };
  for (const MalformedCase& c : cases) {
    const std::string input = bytes(c.input);
    Decoder decoder(input);
    expectRefused(c.name, c.expected, [&] { c.decode(decoder); });
  }
}

TEST(TcpMessages, MalformedChunksAreRefusedWithAStatus) {
  struct Case {
    const char* name;
    std::string chunk;
    UA_StatusCode expected;
  } cases[] = {
      {"unknown message type", "58 59 5a 46 10 00 00 00", UA_STATUSCODE_BADTCPMESSAGETYPEINVALID},
      {"unknown chunk type", "4d 53 47 58 10 00 00 00", UA_STATUSCODE_BADTCPMESSAGETYPEINVALID},
      {"size below the header", "4d 53 47 46 07 00 00 00", UA_STATUSCODE_BADDECODINGERROR},
      {"size above the buffer", "4d 53 47 46 01 00 01 00", UA_STATUSCODE_BADTCPMESSAGETOOLARGE},
      {"size of four gigabytes", "4d 53 47 46 ff ff ff ff", UA_STATUSCODE_BADTCPMESSAGETOOLARGE},
  };
  // The limit passed is 65536, so "01 00 01 00", which is 65537, is one byte too many, and 7 is
  // one less than the eight-byte header. Just the header is supplied: the refusal must come before
  // any body has arrived.
  for (const Case& c : cases) {
    const std::string data = bytes(c.chunk);
    expectRefused(c.name, c.expected,
                  [&] { chunkSize(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 65536); });
  }
  const std::string incomplete = bytes("4d 53 47");
  // Too few bytes to tell the size is not an error: zero asks the caller to wait for more.
  EXPECT_EQ(chunkSize(reinterpret_cast<const std::uint8_t*>(incomplete.data()), incomplete.size(), 65536), 0u);
  // All twenty bytes are present and both buffer sizes are 256, so it is the value that is
  // refused, not the length.
  EXPECT_THROW(decodeAcknowledge(bytes("00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00")), DecodeError)
      << "receive buffer below 8192";
  EXPECT_THROW(decodeAcknowledge(bytes("00 00 00 00 00 00 01")), DecodeError) << "truncated";
}

TEST(TcpMessages, MultiChunkMessagesAreJoinedWithinTheirLimits) {
  // channel 7, token 1, sequence number, request 9
  const auto chunk = [](char type, const std::string& body) { return Chunk{MessageType::Message, type, body}; };
  const std::string head = bytes("07 00 00 00 01 00 00 00 01 00 00 00 09 00 00 00");
  const std::string first = head + "abc";
  const std::string last = head + "def";

  // The first argument bounds the body bytes of one message, the third the bytes of all unfinished
  // messages together.
  MessageAssembler assembler(8, 0, 1 << 20);
  ChannelMessage message;
  // add() returns false while the message is unfinished and leaves `message` for the chunk that
  // ends it. The sixteen bytes of `head` are not part of the joined body.
  EXPECT_FALSE(assembler.add(chunk('C', first), message));
  ASSERT_TRUE(assembler.add(chunk('F', last), message));
  EXPECT_EQ(message.requestId, 9u);
  EXPECT_EQ(message.body, "abcdef");

  EXPECT_FALSE(assembler.add(chunk('C', first), message));
  EXPECT_FALSE(assembler.add(chunk('C', last), message));
  // Six bytes are already held for request 9, so three more make nine, over the limit of eight.
  EXPECT_THROW(assembler.add(chunk('F', head + "ghi"), message), DecodeError) << "over 8 bytes";

  // An abort chunk carries a status, here 0x807e0000 low byte first, and a reason string, here of
  // length zero.
  const std::string abort = head + bytes("00 00 7e 80 00 00 00 00");
  // Starts afresh, so that the abort case does not depend on what the refused message left behind.
  assembler.reset();
  EXPECT_FALSE(assembler.add(chunk('C', first), message));
  ASSERT_TRUE(assembler.add(chunk('A', abort), message));
  EXPECT_STREQ(UA_StatusCode_name(message.abortStatus), "BadTcpMessageTypeInvalid");

  // Both byte limits are far above the 39 single bytes sent, so the refusal has to come from the
  // number of messages open at once.
  MessageAssembler interleaved(1 << 20, 0, std::size_t{1} << 30);
  EXPECT_THROW(
      {
        for (std::uint8_t request = 1; request < 40; ++request) {
          std::string h = head;
          // Byte 12 is the low byte of the request id, after channel, token and sequence number;
          // ids below 256 need no other byte.
          h[12] = static_cast<char>(request);
          interleaved.add(chunk('C', h + "x"), message);
        }
      },
      DecodeError);

  // Interleaved messages, each within its own limit, hold no more than the bound in all; a
  // message that completes or aborts gives its share back.
  const auto ofRequest = [&](std::uint8_t request, const std::string& part) {
    std::string h = head;
    h[12] = static_cast<char>(request);
    return h + part;
  };
  // Three messages of four bytes fill the bound of 12 exactly, and each stays under its own limit
  // of 8.
  MessageAssembler bounded(8, 0, 12);
  for (std::uint8_t request = 1; request <= 3; ++request) {
    EXPECT_FALSE(bounded.add(chunk('C', ofRequest(request, "abcd")), message));
  }
  expectRefused("over the bound in all", UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED,
                [&] { bounded.add(chunk('C', ofRequest(4, "x")), message); });
  // A final chunk with an empty body still completes the message and frees its four bytes. The
  // abort of request 2 frees four more, leaving only request 3's, so requests 4 and 5 bring the
  // total back to 12.
  ASSERT_TRUE(bounded.add(chunk('F', ofRequest(1, "")), message));
  EXPECT_EQ(message.body, "abcd");
  ASSERT_TRUE(bounded.add(chunk('A', ofRequest(2, bytes("00 00 7e 80 00 00 00 00"))), message));
  EXPECT_FALSE(bounded.add(chunk('C', ofRequest(4, "abcd")), message));
  EXPECT_FALSE(bounded.add(chunk('C', ofRequest(5, "efgh")), message));
  // The text is checked because it names the bound that was hit: request 4 would hold just five
  // bytes, within its own limit of eight.
  try {
    bounded.add(chunk('C', ofRequest(4, "x")), message);
    ADD_FAILURE() << "a thirteenth byte was taken";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "unfinished messages over 12 bytes in all");
  }

  // The policy field is the three-byte string "abc", followed by two null strings of length -1,
  // then sequence number 1 and request 2.
  const std::string otherPolicy =
      bytes("07 00 00 00 03 00 00 00 61 62 63 ff ff ff ff ff ff ff ff 01 00 00 00 02 00 00 00");
  EXPECT_THROW(assembler.add(Chunk{MessageType::OpenChannel, 'F', otherPolicy}, message), DecodeError);
}

TEST(BinaryEncoding, WhatOneMessageMayAllocateIsBounded) {
  // A two-byte node id takes twelve times that in memory: arrays of them in a message of three
  // megabytes would decode into almost forty. Arrays of doubles, which take in memory what they take
  // on the wire, decode in full.
  const auto readOfArrays = [](int results, std::uint8_t elementType, const std::string& element) {
    // The encoder appends to the prefix already in `out`. Each array has exactly kMaxArrayLength
    // elements, so the length check for a single array does not refuse it and only the sum can.
    std::string out = bytes(kReadResponsePrefix);
    Encoder e(out);
    e.int32(results);
    for (int i = 0; i < results; ++i) {
      e.byte(0x01);                // data value with a value
      e.byte(0x80 | elementType);  // variant: array
      e.int32(static_cast<std::int32_t>(kMaxArrayLength));
      for (std::size_t k = 0; k < kMaxArrayLength; ++k) e.raw(element);
    }
    e.int32(-1);  // no diagnostic infos
    return out;
  };
  const std::string nodeIds = readOfArrays(24, 17, std::string(2, '\0'));
  // Makes sure that the message itself is far below the bound, so the refusal can only be due to
  // what it would take in memory.
  ASSERT_LT(nodeIds.size(), kMaxDecodedBytes / 10);
  Decoder refused(nodeIds);
  expectRefused("arrays of node ids", UA_STATUSCODE_BADENCODINGLIMITSEXCEEDED, [&] { readResponse(refused); });

  // Larger on the wire than the refused message: 16 arrays of 8-byte elements against 24 of 2-byte
  // ones, 128 bytes to 48 for each index. Decoding it in full shows that message size is not what
  // is bounded.
  const std::string doubles = readOfArrays(16, 11, std::string(8, '\x01'));
  Decoder accepted(doubles);
  const ResponsePrefix prefix = decodeResponsePrefix(accepted);
  const auto response = decodeReadResponse(accepted, prefix.header);
  ASSERT_EQ(response->resultsSize, 16u);
  EXPECT_EQ(response->results[15].value.arrayLength, kMaxArrayLength);
}
