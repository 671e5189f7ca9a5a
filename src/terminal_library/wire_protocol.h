// Frames and messages of the link between the library and the PIN pad (docs/terminal-protocol.md).
// Shared by the library's terminal layer and the PIN pad simulator, so both ends agree byte for
// byte. Pure encoding and decoding: no I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/secure_string.h"

namespace zt::wire {

constexpr unsigned char kStx = 0x02;
constexpr unsigned char kMarker = 0x5A;  // 'Z'
constexpr unsigned char kEtx = 0x03;
constexpr char kKindMessage = 'M';
constexpr char kKindAck = 'A';
constexpr std::size_t kHeaderSize = 10;  // STX, marker, kind, sequence, 4-byte length, header CRC
constexpr std::size_t kTrailerSize = 3;  // CRC (2 bytes), ETX
constexpr std::uint32_t kMaxPayload = 1u << 20;

// Link timing (real time, not scaled): how long a sender waits for an acknowledgement before it
// sends the frame again, and how often.
constexpr int kAckTimeoutMs = 1000;
constexpr int kMaxRetransmissions = 3;

// An acknowledgement ('A') carries the sequence number of the frame it acknowledges and a 4-byte
// status payload: 0 when the receiver accepts the message, a negative terminal status when it
// refuses it. RBA_SDK_ProcessMessage returns that status.
// A receiver refuses a frame whose payload is not a well-formed message with this status.
constexpr std::int32_t kStatusMalformed = -9;
std::string EncodeStatus(std::int32_t status);
std::int32_t DecodeStatus(const std::string& payload);  // 0 for an empty payload

// Frames, values and tags carry card data (tracks, PIN blocks, the chip's tag lists): each wipes
// its bytes when it goes (text/secure_string.h), whichever copy it is.
struct Frame {
  char kind = kKindMessage;
  std::uint8_t sequence = 0;
  std::string payload;

  Frame() = default;
  Frame(const Frame&) = default;
  Frame(Frame&&) noexcept = default;
  Frame& operator=(const Frame&) = default;
  Frame& operator=(Frame&&) noexcept = default;
  ~Frame() { Wipe(payload); }
};

struct Param {
  int id = 0;
  std::string value;  // binary-safe

  Param() = default;
  Param(int id_, std::string value_) : id(id_), value(std::move(value_)) {}
  Param(const Param&) = default;
  Param(Param&&) noexcept = default;
  Param& operator=(const Param&) = default;
  Param& operator=(Param&&) noexcept = default;
  ~Param() { Wipe(value); }
};

struct Tag {
  std::uint32_t tag = 0;
  std::string value;  // binary-safe

  Tag() = default;
  Tag(std::uint32_t tag_, std::string value_) : tag(tag_), value(std::move(value_)) {}
  Tag(const Tag&) = default;
  Tag(Tag&&) noexcept = default;
  Tag& operator=(const Tag&) = default;
  Tag& operator=(Tag&&) noexcept = default;
  ~Tag() { Wipe(value); }
};

struct Message {
  std::int32_t number = 0;
  std::vector<Param> params;  // in order; a repeated id is a repeated value
  std::vector<Tag> tags;      // EMV tags, in order

  // First value of `id`, or nullptr.
  const std::string* Find(int id) const;
};

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF).
std::uint16_t Crc16(const unsigned char* data, std::size_t size);

std::string EncodeFrame(const Frame& frame);
// False when `message` cannot travel: a parameter number outside 0..65535, more than 65535
// parameters or tags, or a payload above kMaxPayload. EncodeMessage assumes it can.
bool CanEncode(const Message& message);
std::string EncodeMessage(const Message& message);
// False when the payload is not a well-formed message.
bool DecodeMessage(const std::string& payload, Message* message);

// Collects bytes as they come from the transport (split or merged in any way) and yields whole
// frames. Bytes that cannot start a valid frame (garbage, a bad CRC, a wrong trailer) are
// skipped one at a time until the next frame start, so the stream resynchronises by itself.
class FrameDecoder {
 public:
  void Feed(const void* data, std::size_t size);
  // Next complete frame, if one is buffered.
  bool Next(Frame* frame);
  // Bytes skipped so far while resynchronising.
  std::size_t DiscardedBytes() const { return discarded_; }

 private:
  SecureString buffer_;
  std::size_t start_ = 0;
  std::size_t discarded_ = 0;
};

}  // namespace zt::wire
