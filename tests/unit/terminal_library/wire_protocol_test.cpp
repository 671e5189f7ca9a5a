// The wire codec: frames, messages, acknowledgement statuses and the resynchronising decoder.
#include "terminal_library/wire_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_text.h"

namespace zt::wire {
namespace {

using zt::test::Hex;
using zt::test::Unhex;

// Builds a message-kind frame with the given sequence and payload. The tests pass it either
// EncodeMessage output or plain text, because the framing layer does not look inside the payload.
Frame MessageFrame(std::uint8_t sequence, const std::string& payload) {
  Frame f;
  f.kind = kKindMessage;
  f.sequence = sequence;
  f.payload = payload;
  return f;
}

// Runs a fresh FrameDecoder over the stream and returns each frame as its kind byte followed by
// its payload, so a single string compares both. With byteByByte, each char is fed alone and Next
// is drained after every byte. This shows that a frame split at any point is still found, and
// found only once.
std::vector<std::string> DecodeAll(const std::string& stream, bool byteByByte) {
  FrameDecoder decoder;
  std::vector<std::string> payloads;
  Frame frame;
  if (byteByByte) {
    for (char c : stream) {
      decoder.Feed(&c, 1);
      while (decoder.Next(&frame)) payloads.push_back(std::string(1, frame.kind) + frame.payload);
    }
  } else {
    decoder.Feed(stream.data(), stream.size());
    while (decoder.Next(&frame)) payloads.push_back(std::string(1, frame.kind) + frame.payload);
  }
  return payloads;
}

// The check string "123456789" must give 0x29B1, and an empty input must give the start value
// 0xFFFF. Together these pin both the polynomial and the initial register of Crc16.
TEST(WireProtocol, CrcIsCcittFalse) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const unsigned char*>(check.data()), check.size()), 0x29B1);
  EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
}

// The exchange written out byte by byte in docs/terminal-protocol.md.
TEST(WireProtocol, DocumentedExampleBytes) {
  // The test encodes a request with one parameter, its acknowledgement with status 0 and a reply
  // with two parameters. Each is compared as hex against the whole frame, so any change to field
  // order, field widths or the CRCs fails here.
  Message request;
  request.number = 29;
  request.params = {{207, "252"}};
  EXPECT_EQ(Hex(EncodeFrame(MessageFrame(1, EncodeMessage(request)))),
            "025a4d010000001182020000001d000100cf000000033235320000d55603");
  Frame ack;
  ack.kind = kKindAck;
  ack.sequence = 1;
  ack.payload = EncodeStatus(0);
  EXPECT_EQ(Hex(EncodeFrame(ack)), "025a410100000004cb7500000000000003");
  Message answer;
  answer.number = 29;
  answer.params = {{208, "2"}, {210, "hello"}};
  EXPECT_EQ(Hex(EncodeFrame(MessageFrame(1, EncodeMessage(answer)))),
            "025a4d010000001a33690000001d000200d0000000013200d20000000568656c6c6f0000136603");
  // Only EncodeMessage is checked here, with no frame around it, for a message that carries one
  // EMV tag and no parameters.
  Message tags;
  tags.number = 114;
  tags.tags = {{0x82, "\x19\x80"}};
  EXPECT_EQ(Hex(EncodeMessage(tags)), "000000720000000100000082000000021980");
}

TEST(WireProtocol, StatusRoundTrips) {
  // The statuses include zero, positives, several negatives and INT32_MAX; each must survive
  // EncodeStatus followed by DecodeStatus.
  for (std::int32_t status : {0, 1, -1, -20, -104, -152, 2147483647}) {
    EXPECT_EQ(DecodeStatus(EncodeStatus(status)), status) << status;
  }
  EXPECT_EQ(DecodeStatus(""), 0) << "an acknowledgement without a status accepts";
}

TEST(WireProtocol, MessagesRoundTrip) {
  // These six bytes include a NUL and 0xFF. They are built with an explicit length so that the NUL
  // is kept rather than ending the string.
  const std::string binary("\0\x02Z\x03\xff\x10", 6);
  struct Case {
    Message message;
    const char* why;
  };
  const Case cases[] = {
      {{0, {}, {}}, "no parameters, no tags"},
      {{-5, {{1, ""}}, {}}, "negative number, empty value"},
      {{24, {{178, "one"}, {176, "B"}, {178, "two"}}, {}}, "a repeated parameter keeps its order"},
      {{50, {{282, binary}, {65535, "max id"}}, {}}, "binary value, largest parameter number"},
      {{116, {{602, "00"}}, {{0x8A, "00"}, {0x91, binary}, {0x9F1F, ""}}}, "EMV tags"},
      {{62, {{336, std::string(70000, 'x')}}, {}}, "a value longer than 65535 bytes"},
  };
  // Each case must pass CanEncode and come back from DecodeMessage with the same number and with
  // its params and tags in the same order and with the same bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(CanEncode(c.message));
    Message back;
    ASSERT_TRUE(DecodeMessage(EncodeMessage(c.message), &back));
    EXPECT_EQ(back.number, c.message.number);
    ASSERT_EQ(back.params.size(), c.message.params.size());
    for (std::size_t i = 0; i < back.params.size(); ++i) {
      EXPECT_EQ(back.params[i].id, c.message.params[i].id);
      // Values are compared as hex so that binary bytes show up readably when a comparison fails.
      EXPECT_EQ(Hex(back.params[i].value), Hex(c.message.params[i].value));
    }
    ASSERT_EQ(back.tags.size(), c.message.tags.size());
    for (std::size_t i = 0; i < back.tags.size(); ++i) {
      EXPECT_EQ(back.tags[i].tag, c.message.tags[i].tag);
      EXPECT_EQ(Hex(back.tags[i].value), Hex(c.message.tags[i].value));
    }
  }
}

// Find returns a pointer to the first value with the given id, even when the id repeats, and
// nullptr when no parameter has it.
TEST(WireProtocol, FindReturnsTheFirstValue) {
  const Message m{24, {{178, "one"}, {178, "two"}}, {}};
  ASSERT_NE(m.Find(178), nullptr);
  EXPECT_EQ(*m.Find(178), "one");
  EXPECT_EQ(m.Find(177), nullptr);
}

TEST(WireProtocol, MalformedPayloadsAreRefused) {
  struct Case {
    std::string hex;
    const char* why;
  };
  const Case cases[] = {
      {"", "empty"},
      {"000000", "number cut short"},
      {"0000001d", "no parameter count"},
      {"0000001d0001", "one parameter announced, none there"},
      {"0000001d000100cf00000005323532", "value shorter than its length"},
      {"0000001d000100cfffffffff32", "length far beyond the payload"},
      {"0000001d0000", "no tag count"},
      {"0000001d00000001000000820000", "tag length cut short"},
      {"000000720000000100000082000000031980", "tag value shorter than its length"},
      {"0000001d000000", "a byte after the tag count"},
      {"0000001d00000000ff", "trailing bytes"},
  };
  // The sentinel number 99 reveals whether DecodeMessage wrote into the output before it refused
  // the payload.
  for (const Case& c : cases) {
    Message m;
    m.number = 99;
    EXPECT_FALSE(DecodeMessage(Unhex(c.hex), &m)) << c.why;
    EXPECT_EQ(m.number, 99) << c.why << ": a refused payload leaves the message untouched";
  }
}

// CanEncode must refuse parameter ids outside 0..65535. It must also refuse a value of kMaxPayload
// bytes, because the number and counts push the encoding past the limit, and 65536 parameters,
// which is one more than the count field holds.
TEST(WireProtocol, MessagesThatCannotTravelAreRecognised) {
  struct Case {
    Message message;
    const char* why;
  };
  const Case cases[] = {
      {{1, {{65536, "x"}}, {}}, "parameter number above two bytes"},
      {{1, {{-1, "x"}}, {}}, "negative parameter number"},
      {{1, {{1, std::string(kMaxPayload, 'x')}}, {}}, "payload above the frame limit"},
      {{1, std::vector<Param>(65536, Param{1, ""}), {}}, "more parameters than the count holds"},
  };
  for (const Case& c : cases) EXPECT_FALSE(CanEncode(c.message)) << c.why;
}

TEST(WireProtocol, DecoderFindsFramesInDamagedStreams) {
  const std::string a = EncodeFrame(MessageFrame(1, "first"));
  const std::string b = EncodeFrame(MessageFrame(2, "second"));
  // `with` overwrites one byte. `flipped` toggles that byte's lowest bit, so the damaged byte
  // always differs from the original.
  auto with = [](std::string frame, std::size_t at, char value) {
    frame[at] = value;
    return frame;
  };
  auto flipped = [](std::string frame, std::size_t at) {
    frame[at] = static_cast<char>(frame[at] ^ 0x01);
    return frame;
  };
  struct Case {
    std::string stream;
    std::vector<std::string> expected;  // kind followed by payload
    const char* why;
  };
  // The offsets follow the header layout shown in the limit test: start byte, marker, kind,
  // sequence, four length bytes and a two-byte header CRC. So offset 7 is in the length and offset
  // 9 is in the header CRC, while kHeaderSize + 1 lies in the payload and a.size() - 2 lies in the
  // trailing CRC. In each damaged case only the intact frame b may come out.
  const Case cases[] = {
      {a + b, {"Mfirst", "Msecond"}, "two frames merged"},
      {"garbage" + a, {"Mfirst"}, "garbage before a frame"},
      {a + "\x02\x02Z\x00junk" + b, {"Mfirst", "Msecond"}, "garbage and false starts between"},
      {flipped(a, kHeaderSize + 1) + b, {"Msecond"}, "bad payload CRC"},
      {flipped(a, a.size() - 2) + b, {"Msecond"}, "bad CRC byte"},
      {flipped(a, 7) + b, {"Msecond"}, "length changed: bad header CRC"},
      {flipped(a, 9) + b, {"Msecond"}, "bad header CRC byte"},
      {with(a, 1, 'Y') + b, {"Msecond"}, "wrong marker"},
      {with(a, 2, 'X') + b, {"Msecond"}, "unknown frame kind"},
      {with(a, a.size() - 1, '\x04') + b, {"Msecond"}, "wrong end byte"},
      {a.substr(0, a.size() - 1), {}, "truncated: nothing yet"},
      {a.substr(0, 6) + b, {"Msecond"}, "a frame cut off by the next one"},
      {EncodeFrame(Frame{kKindAck, 7, EncodeStatus(-20)}),
       {std::string("A") + EncodeStatus(-20)},
       "acknowledgement"},
  };
  // Both feeding modes must give exactly the expected list. A damaged frame is dropped, and the
  // decoder resynchronises on the frame behind it instead of losing it.
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAll(c.stream, false), c.expected) << c.why;
    EXPECT_EQ(DecodeAll(c.stream, true), c.expected) << c.why << ", fed byte by byte";
  }
}

// The stream is three junk bytes, then five bytes of a frame whose payload itself contains a start
// byte, the marker and 0x03. Next must wait on the partial header, and the rest of the frame must
// complete it.
TEST(WireProtocol, DecoderCompletesATruncatedFrameAndCountsSkippedBytes) {
  const std::string a = EncodeFrame(MessageFrame(9, std::string("\x02Z\x03", 3)));
  FrameDecoder decoder;
  Frame frame;
  decoder.Feed("xyz", 3);
  decoder.Feed(a.data(), 5);
  EXPECT_FALSE(decoder.Next(&frame));
  decoder.Feed(a.data() + 5, a.size() - 5);
  ASSERT_TRUE(decoder.Next(&frame));
  EXPECT_EQ(frame.kind, kKindMessage);
  EXPECT_EQ(frame.sequence, 9);
  EXPECT_EQ(Hex(frame.payload), "025a03");
  // Only the three leading junk bytes count as discarded. Neither the buffered partial frame nor
  // the start-like bytes inside its payload are counted.
  EXPECT_EQ(decoder.DiscardedBytes(), 3u);
  EXPECT_FALSE(decoder.Next(&frame));
}

TEST(WireProtocol, DecoderRefusesALengthAboveTheLimit) {
  // A header that passes its CRC but announces more than kMaxPayload must not make the decoder
  // wait for megabytes: it is skipped and the frame behind it found.
  std::string header =
      "\x02Z"
      "M\x01";
  header += std::string("\x00\x20\x00\x01", 4);  // 2 MiB + 1
  // The header CRC covers the six bytes after the start byte and marker, with its high byte first.
  // The forged header therefore passes its check, and only the length limit can reject it.
  const std::uint16_t crc = Crc16(reinterpret_cast<const unsigned char*>(header.data()) + 2, 6);
  header.push_back(static_cast<char>(crc >> 8));
  header.push_back(static_cast<char>(crc & 0xFF));
  const std::string b = EncodeFrame(MessageFrame(2, "second"));
  EXPECT_EQ(DecodeAll(header + b, false), std::vector<std::string>{"Msecond"});
}

}  // namespace
}  // namespace zt::wire
