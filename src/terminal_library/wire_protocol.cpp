/*
 * Lays out the PIN pad link in two layers: a frame (STX, marker, kind, sequence, 4-byte big-endian
 * length, header CRC, payload, CRC, ETX) and, inside a message frame's payload, a message (number,
 * then counted parameters and counted tags, each value length-prefixed). EncodeFrame and
 * EncodeMessage build these byte strings. DecodeMessage reads a payload back through Reader, which
 * checks every read against the bytes left. FrameDecoder keeps the incoming stream in one wiping
 * buffer: Feed appends to it, and Next scans from start_, moving it past each frame or rejected
 * byte. CanEncode has to pass before EncodeMessage, which writes counts and ids in 16 bits without
 * checking them.
 */
#include "terminal_library/wire_protocol.h"

namespace zt::wire {
namespace {

// Only the low 16 bits are written, high byte first, so 0x1234 becomes 0x12, 0x34; any higher bits
// are dropped.
void PutU16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

// Big-endian, so 0x01020304 goes out as the bytes 01 02 03 04.
void PutU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xFF));
  out.push_back(static_cast<char>((v >> 16) & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

// Reads big-endian integers from a payload, refusing to run past its end.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  bool U16(std::uint32_t* v) { return Get(2, v); }
  bool U32(std::uint32_t* v) { return Get(4, v); }
  bool Bytes(std::uint32_t n, std::string* out) {
    // Comparing with the bytes left, rather than pos_ + n, cannot wrap around even for a length
    // near 2^32. pos_ never passes the size, so the subtraction cannot underflow.
    if (n > s_.size() - pos_) return false;
    out->assign(s_, pos_, n);
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == s_.size(); }

 private:
  bool Get(std::size_t n, std::uint32_t* v) {
    if (n > s_.size() - pos_) return false;
    std::uint32_t r = 0;
    // The most significant byte comes first: the bytes 00 0A give 10.
    for (std::size_t i = 0; i < n; ++i) r = (r << 8) | static_cast<unsigned char>(s_[pos_ + i]);
    pos_ += n;
    *v = r;
    return true;
  }
  const std::string& s_;
  std::size_t pos_ = 0;
};

// There is no bounds check, so callers must make sure that at + 4 <= size. Next does this by
// requiring a full header before it reads the length at offset 4.
std::uint32_t ReadU32(std::string_view s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

}  // namespace

// The scan runs in order, so with a repeated id the first value wins.
const std::string* Message::Find(int id) const {
  for (const Param& p : params)
    if (p.id == id) return &p.value;
  return nullptr;
}

std::string EncodeStatus(std::int32_t status) {
  std::string out;
  // The two's-complement bits travel as they are: -9 goes out as FF FF FF F7, and DecodeStatus
  // casts them back to -9.
  PutU32(out, static_cast<std::uint32_t>(status));
  return out;
}

std::int32_t DecodeStatus(const std::string& payload) {
  // A short payload reads as 0, the accept status. Bytes after the first four are ignored.
  if (payload.size() < 4) return 0;
  return static_cast<std::int32_t>(ReadU32(payload, 0));
}

// The CRC is computed bit by bit, most significant bit first. Each byte is XORed into the high
// byte, then shifted eight times, with the polynomial XORed in whenever a set top bit shifts out.
std::uint16_t Crc16(const unsigned char* data, std::size_t size) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i]) << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

std::string EncodeFrame(const Frame& frame) {
  std::string out;
  out.reserve(kHeaderSize + frame.payload.size() + kTrailerSize);
  out.push_back(static_cast<char>(kStx));
  out.push_back(static_cast<char>(kMarker));
  out.push_back(frame.kind);
  out.push_back(static_cast<char>(frame.sequence));
  PutU32(out, static_cast<std::uint32_t>(frame.payload.size()));
  // A header CRC lets the receiver refuse a false frame start before it waits for a length
  // that garbage made up.
  PutU16(out, Crc16(reinterpret_cast<const unsigned char*>(out.data()) + 2, 6));
  out += frame.payload;
  // The CRC covers kind, sequence, length and payload.
  const std::uint16_t crc =
      Crc16(reinterpret_cast<const unsigned char*>(out.data()) + 2, out.size() - 2);
  // At this point the span from offset 2 also holds the two header CRC bytes. Next hashes the same
  // kHeaderSize - 2 + length bytes, so both ends have to change together.
  PutU16(out, crc);
  out.push_back(static_cast<char>(kEtx));
  return out;
}

bool CanEncode(const Message& message) {
  constexpr std::size_t kMaxCount = 0xFFFF;
  if (message.params.size() > kMaxCount || message.tags.size() > kMaxCount) return false;
  // The fixed part is the number (4 bytes) plus two 2-byte counts. For example, one parameter with
  // a 3-byte value gives 8 + 2 + 4 + 3 = 17 bytes.
  std::size_t size = 4 + 2 + 2;
  for (const Param& p : message.params) {
    if (p.id < 0 || p.id > 0xFFFF) return false;
    size += 2 + 4 + p.value.size();
    if (size > kMaxPayload) return false;
  }
  for (const Tag& t : message.tags) {
    size += 4 + 4 + t.value.size();
    if (size > kMaxPayload) return false;
  }
  return true;
}

std::string EncodeMessage(const Message& message) {
  std::string out;
  // A negative number keeps its two's-complement bits, and DecodeMessage casts them back.
  PutU32(out, static_cast<std::uint32_t>(message.number));
  PutU16(out, static_cast<std::uint32_t>(message.params.size()));
  for (const Param& p : message.params) {
    PutU16(out, static_cast<std::uint32_t>(p.id));
    PutU32(out, static_cast<std::uint32_t>(p.value.size()));
    out += p.value;
  }
  PutU16(out, static_cast<std::uint32_t>(message.tags.size()));
  for (const Tag& t : message.tags) {
    PutU32(out, t.tag);
    PutU32(out, static_cast<std::uint32_t>(t.value.size()));
    out += t.value;
  }
  return out;
}

bool DecodeMessage(const std::string& payload, Message* message) {
  Reader r(payload);
  // Decoding goes into a local message, so *message stays untouched on every failure path.
  Message m;
  std::uint32_t number = 0, count = 0;
  if (!r.U32(&number) || !r.U16(&count)) return false;
  m.number = static_cast<std::int32_t>(number);
  // Each pass consumes at least 6 bytes or fails. A made-up count of up to 65535 therefore stops
  // at Reader's bounds check, not at memory.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0, len = 0;
    Param p;
    if (!r.U16(&id) || !r.U32(&len) || !r.Bytes(len, &p.value)) return false;
    p.id = static_cast<int>(id);
    m.params.push_back(std::move(p));
  }
  if (!r.U16(&count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    Tag t;
    if (!r.U32(&t.tag) || !r.U32(&len) || !r.Bytes(len, &t.value)) return false;
    m.tags.push_back(std::move(t));
  }
  // Bytes left over after the tags make the payload malformed.
  if (!r.AtEnd()) return false;
  *message = std::move(m);
  return true;
}

void FrameDecoder::Feed(const void* data, std::size_t size) {
  // Drop consumed bytes before growing, so the buffer stays near one frame in size.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    // The bytes past the new end still hold what moved down.
    platform::WipeMemory(&buffer_[0] + buffer_.size(), buffer_.capacity() - buffer_.size());
    start_ = 0;
  }
  buffer_.append(static_cast<const char*>(data), size);
}

// Each pass either returns or advances start_ by at least one byte, so the loop ends.
bool FrameDecoder::Next(Frame* frame) {
  for (;;) {
    // Skip to the next frame start.
    while (start_ < buffer_.size() && static_cast<unsigned char>(buffer_[start_]) != kStx) {
      ++start_;
      ++discarded_;
    }
    const std::size_t avail = buffer_.size() - start_;
    // Returning here leaves start_ on the STX, so the next Feed can complete the frame.
    if (avail < 2) return false;
    auto skip = [this] {
      ++start_;
      ++discarded_;
    };
    if (static_cast<unsigned char>(buffer_[start_ + 1]) != kMarker) {
      skip();
      continue;
    }
    if (avail < kHeaderSize) return false;
    const char kind = buffer_[start_ + 2];
    const std::uint32_t length = ReadU32(buffer_, start_ + 4);
    const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data()) + start_;
    // Bytes 8 and 9 hold the header CRC, high byte first.
    const std::uint16_t headCrc = static_cast<std::uint16_t>((head[8] << 8) | head[9]);
    if ((kind != kKindMessage && kind != kKindAck) || length > kMaxPayload ||
        Crc16(head + 2, 6) != headCrc) {
      // Only one byte is skipped, so a real frame that starts inside the rejected bytes is still
      // found.
      skip();
      continue;
    }
    const std::size_t total = kHeaderSize + length + kTrailerSize;
    // start_ stays on the STX, and the header is checked again once more bytes arrive.
    if (avail < total) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data()) + start_;
    const std::uint16_t crc = Crc16(bytes + 2, kHeaderSize - 2 + length);
    const std::uint16_t sent = static_cast<std::uint16_t>((bytes[kHeaderSize + length] << 8) |
                                                          bytes[kHeaderSize + length + 1]);
    if (crc != sent || bytes[total - 1] != kEtx) {
      skip();
      continue;
    }
    frame->kind = kind;
    frame->sequence = bytes[3];
    frame->payload.assign(buffer_, start_ + kHeaderSize, length);
    // The frame's bytes stay in the buffer until Feed compacts it.
    start_ += total;
    return true;
  }
}

}  // namespace zt::wire
