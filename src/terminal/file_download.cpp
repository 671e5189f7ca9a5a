// Copies a local file into the terminal's file system with file write messages (62): the bytes
// are escaped so that none below 0x20 travels, cut into packets, and sent packet by packet with
// a packet type and a segment number, with the progress shown on the terminal's screen. The file
// is read twice, never held whole: once to count its escaped length, once to send it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {

namespace {

// Escaped bytes per message.
constexpr std::size_t kPacketSize = 3984;

// Escaping: 0xFF doubles, a control byte becomes 0xFF and the byte + 0x20.
constexpr unsigned char kEscapeByte = 0xFF;
constexpr unsigned char kFirstPlainByte = 0x20;

// Packet types.
constexpr char kPacketSingle[] = "0";
constexpr char kPacketFirst[] = "1";
constexpr char kPacketMiddle[] = "2";
constexpr char kPacketLast[] = "3";
// Fixed values of parameters 330 and 332 to 334; their meaning is the terminal's.
constexpr char kFileWrite330[] = "8";
constexpr char kFileWrite332[] = "0000";
constexpr char kFileWrite333[] = "0";
constexpr char kFileWrite334[] = "0";
constexpr char kSingleSegment[] = "01";
// Segment numbers run 01 to 99 and start again at 01.
constexpr std::size_t kSegmentWrap = 99;

// The target name is held in a 1032-byte text.
constexpr std::size_t kTargetNameLimit = 1031;

// Progress marks: a tenth of the packets each, shown as a percentage.
struct ProgressMark {
  double fraction;
  const char* label;
};
constexpr ProgressMark kProgressMarks[] = {
    {0.1, "10"}, {0.2, "20"}, {0.3, "30"}, {0.4, "40"}, {0.5, "50"},
    {0.6, "60"}, {0.7, "70"}, {0.8, "80"}, {0.9, "90"},
};
// Lets the terminal draw the progress text before the next packet takes its attention.
constexpr int kProgressPauseMs = 550;

constexpr char kRestartingText[] = "Restarting Reader...";

// Bytes read from the local file at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

// Trace values are 32-bit; counts of a huge file saturate there.
int TraceValue(std::uint64_t n) {
  return n > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

bool NeedsEscape(unsigned char b) { return b == kEscapeByte || b < kFirstPlainByte; }

// The local file, escaped as it is read: one pass counts the bytes and their escaped length,
// which fixes the packets; a second pass hands out the escaped bytes packet by packet. Memory
// stays the same whatever the file's size.
class EscapedFile {
 public:
  // False when the path is no regular file or cannot be opened, or the first pass fails.
  bool Open(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    in_.open(path, std::ios::binary);
    if (!in_) return false;
    chunk_.resize(kReadChunk);
    size_ = escapedLength_ = 0;
    for (;;) {
      in_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
      const std::size_t got = static_cast<std::size_t>(in_.gcount());
      size_ += got;
      for (std::size_t i = 0; i < got; ++i)
        escapedLength_ += NeedsEscape(static_cast<unsigned char>(chunk_[i])) ? 2 : 1;
      if (!in_) break;
    }
    if (in_.bad()) return false;
    in_.clear();
    in_.seekg(0, std::ios::beg);
    remaining_ = size_;
    return static_cast<bool>(in_);
  }

  std::uint64_t size() const { return size_; }
  std::uint64_t escapedLength() const { return escapedLength_; }

  // Puts up to `capacity` escaped bytes into `out` and returns how many. An escape pair may be
  // cut by the end of a packet: its second byte opens the next one. Fewer bytes than asked
  // mean the file ended (or failed) early.
  std::size_t Fill(char* out, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity) {
      if (pending_ >= 0) {
        out[n++] = static_cast<char>(pending_);
        pending_ = -1;
        continue;
      }
      if (at_ == filled_ && !Refill()) break;
      const unsigned char b = static_cast<unsigned char>(chunk_[at_++]);
      if (!NeedsEscape(b)) {
        out[n++] = static_cast<char>(b);
        continue;
      }
      out[n++] = static_cast<char>(kEscapeByte);
      pending_ = b == kEscapeByte ? kEscapeByte : b + kFirstPlainByte;
    }
    return n;
  }

  // Every byte counted by the first pass has been handed out.
  bool Exhausted() const { return pending_ < 0 && at_ == filled_ && remaining_ == 0; }

 private:
  bool Refill() {
    if (remaining_ == 0) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, chunk_.size()));
    in_.read(chunk_.data(), static_cast<std::streamsize>(want));
    filled_ = static_cast<std::size_t>(in_.gcount());
    at_ = 0;
    remaining_ -= filled_;
    return filled_ > 0;
  }

  std::ifstream in_;
  std::vector<char> chunk_;
  std::size_t at_ = 0, filled_ = 0;
  std::uint64_t size_ = 0, escapedLength_ = 0, remaining_ = 0;
  int pending_ = -1;  // second byte of an escape pair not yet handed out
};

std::string SegmentNumber(std::uint64_t packet) {
  std::uint64_t segment = packet % kSegmentWrap;
  if (segment == 0) segment = kSegmentWrap;
  char text[4];
  std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(segment));
  return text;
}

// The answer values of the last file write message.
struct FileWriteAnswer {
  std::string status;
  std::string fileLength;
};

int SendFilePacket(const char* type, const std::string& segment, const std::string& target,
                   const char* data, std::size_t length, FileWriteAnswer* answer) {
  // The packet's values and its immediate answer belong to this exchange alone.
  const TerminalExchange exchange;
  SetParamText(kP62ReqPacketType, type);
  SetParamText(kP62ReqParam330, kFileWrite330);
  SetParamText(kP62ReqSegmentNumber, segment);
  SetParamText(kP62ReqParam332, kFileWrite332);
  SetParamText(kP62ReqParam333, kFileWrite333);
  SetParamText(kP62ReqParam334, kFileWrite334);
  SetParamText(kP62ReqFileName, target);
  RBA_SDK_SetParam(kP62ReqData, data, static_cast<int32_t>(length));
  const int status = RBA_SDK_ProcessMessage(kMsgFileWrite);
  // Read at once: the progress and restart lines sent later are other messages. A refused
  // packet has no answer values of its own; an earlier packet's are never taken for them.
  answer->status = status == kRbaOk ? readParamSized(kP62ResStatus) : std::string();
  answer->fileLength = status == kRbaOk ? readParamSized(kP62ResFileLength) : std::string();
  return status;
}

const char* ProgressLabel(std::uint64_t packet, std::uint64_t total) {
  for (const ProgressMark& mark : kProgressMarks) {
    const auto at = static_cast<std::uint64_t>(static_cast<double>(total) * mark.fraction);
    if (packet == at) return mark.label;
  }
  return nullptr;
}

// The one trace line of a packet: its number, length and segment, and whether it opens or
// closes the transfer.
std::string PacketTraceLine(std::uint64_t packet, std::uint64_t total, std::size_t length,
                            const std::string& segment) {
  std::string line = "PACKET #: " + std::to_string(packet) + " LENGTH: " + std::to_string(length) +
                     " SEGMENT_NBR " + segment;
  if (packet == total)
    line += " IS LAST PACKET";
  else if (packet == 1)
    line += " IS FIRST PACKET";
  return line;
}

}  // namespace

}  // namespace zt

namespace ztIngenicoFuncs {

long MyZtIngenicoFuncs::Ingenico_FILEWRITE(std::string localPath, std::string targetName) {
  zt::RecordInstance(this);
  zt::TraceCallScope traceCall;  // one line per packet: keep the trace file open meanwhile
  const std::string target = zt::CutText(targetName, zt::kTargetNameLimit);

  zt::EscapedFile file;
  try {
    if (!file.Open(localPath)) {
      zt::WriteTrace("FILEWRITE: FAILED ", -1);
      return -1;
    }
  } catch (const std::bad_alloc&) {
    zt::WriteTrace("FILEWRITE: FAILED ", -1);
    return -1;
  }
  zt::WriteTrace("INPUT DATA LENGTH: ", zt::TraceValue(file.size()));

  const std::uint64_t escapedLength = file.escapedLength();
  char packetData[zt::kPacketSize];
  zt::FileWriteAnswer answer;
  std::string failure;
  int status = zt::kRbaOk;
  if (escapedLength <= zt::kPacketSize) {
    const std::size_t length = file.Fill(packetData, zt::kPacketSize);
    if (length != escapedLength || !file.Exhausted()) {
      // The file changed since it was measured: nothing has been sent yet.
      zt::WriteTrace("FILEWRITE: FAILED ", -1);
      return -1;
    }
    status = zt::SendFilePacket(zt::kPacketSingle, zt::kSingleSegment, target, packetData, length,
                                &answer);
    if (status != zt::kRbaOk)
      zt::WriteTrace("FILEWRITE: FAILED ", status);
    else
      zt::WriteTrace("FILEWRITE: ", 0);
  } else {
    const std::uint64_t total = (escapedLength + zt::kPacketSize - 1) / zt::kPacketSize;
    zt::WriteTrace("encDataLength: ", zt::TraceValue(escapedLength));
    zt::WriteTrace("TOTAL PACKETS: ", zt::TraceValue(total));
    for (std::uint64_t packet = 1; packet <= total; ++packet) {
      const std::size_t expected =
          packet == total ? static_cast<std::size_t>(escapedLength - (total - 1) * zt::kPacketSize)
                          : zt::kPacketSize;
      const std::size_t length = file.Fill(packetData, expected);
      auto where = [&] {
        return std::to_string(packet) + " Total Packet: " + std::to_string(total);
      };
      if (length != expected || (packet == total && !file.Exhausted())) {
        // The file changed (or could no longer be read) while it was being sent: what the
        // terminal got so far is not the file, and its last packet is never sent.
        status = -1;
        zt::WriteTrace("FILEWRITE: Processed Packet: " + where() + " RESULT:", status);
        failure = "Processed Packet:" + where();
        break;
      }
      const std::string segment = zt::SegmentNumber(packet);
      zt::WriteTrace(zt::PacketTraceLine(packet, total, length, segment));

      const char* type = packet == 1       ? zt::kPacketFirst
                         : packet == total ? zt::kPacketLast
                                           : zt::kPacketMiddle;
      // Only the first packet names the file; the terminal appends the rest to it.
      status = zt::SendFilePacket(type, segment, packet == 1 ? target : std::string(), packetData,
                                  length, &answer);
      if (status == zt::kRbaOk) {
        if (const char* label = zt::ProgressLabel(packet, total)) {
          Ingenico_DISPMSG(std::string("File Transmitting...") + label + "%", 0);
          zt::platform::Pause(zt::kProgressPauseMs);
        }
      } else {
        // A refused packet is not sent again; the transfer goes on and the last packet's
        // status decides.
        zt::WriteTrace("FILEWRITE: Processed Packet: " + where() + " RESULT:", status);
        failure = "Processed Packet:" + where();
      }
    }
  }

  try {
    Ingenico_DISPMSG(zt::kRestartingText, 0);
    zt::platform::Pause(zt::kProgressPauseMs);
    zt::StoreResponse(zt::kMsgFileWrite,
                      zt::MessageIdElement(zt::kMsgFileWrite) + zt::XmlElement("RESULT", failure) +
                          zt::XmlElement("P62_RES_STATUS", answer.status) +
                          zt::XmlElement("P62_RES_FILE_LENGTH", answer.fileLength));
    if (status != zt::kRbaOk)
      zt::WriteTrace("FILEWRITE: FAILED ", status);
    else
      zt::WriteTrace("FILEWRITE: ", 0);
  } catch (const std::exception&) {
    zt::WriteTrace("FILEWRITE: EXCEPTION: ", status);
  }
  return status;
}

}  // namespace ztIngenicoFuncs
