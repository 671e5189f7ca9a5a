// Copies a local file into the terminal's file system with file write messages (62): the bytes
// are escaped so that none below 0x20 travels, cut into packets, and sent packet by packet with
// a packet type and a segment number, with the progress shown on the terminal's screen.
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/property_slots.h"
#include "terminal/message_catalogue.h"
#include "terminal/terminal_commands.h"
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

// Trace values are 32-bit; counts of a huge file saturate there.
int TraceValue(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  std::string data(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !in.read(&data[0], size)) return false;
  bytes->swap(data);
  return true;
}

std::string Escape(const std::string& bytes) {
  std::size_t length = 0;
  for (unsigned char b : bytes) length += (b == kEscapeByte || b < kFirstPlainByte) ? 2 : 1;
  std::string out;
  out.reserve(length);
  for (unsigned char b : bytes) {
    if (b == kEscapeByte) {
      out.push_back(static_cast<char>(kEscapeByte));
      out.push_back(static_cast<char>(kEscapeByte));
    } else if (b < kFirstPlainByte) {
      out.push_back(static_cast<char>(kEscapeByte));
      out.push_back(static_cast<char>(b + kFirstPlainByte));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string SegmentNumber(std::size_t packet) {
  std::size_t segment = packet % kSegmentWrap;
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

const char* ProgressLabel(std::size_t packet, std::size_t total) {
  for (const ProgressMark& mark : kProgressMarks) {
    const std::size_t at = static_cast<std::size_t>(static_cast<double>(total) * mark.fraction);
    if (packet == at) return mark.label;
  }
  return nullptr;
}

}  // namespace

}  // namespace zt

namespace ztIngenicoFuncs {

long MyZtIngenicoFuncs::Ingenico_FILEWRITE(std::string localPath, std::string targetName) {
  zt::RecordInstance(this);
  const std::string target = zt::CutText(targetName, zt::kTargetNameLimit);

  std::string escaped;
  try {
    std::string bytes;
    if (!zt::ReadWholeFile(localPath, &bytes)) {
      zt::WriteTrace("FILEWRITE: FAILED ", -1);
      return -1;
    }
    zt::WriteTrace("INPUT DATA LENGTH: ", zt::TraceValue(bytes.size()));
    escaped = zt::Escape(bytes);
  } catch (const std::bad_alloc&) {
    zt::WriteTrace("FILEWRITE: FAILED ", -1);
    return -1;
  }

  zt::FileWriteAnswer answer;
  std::string failure;
  int status = zt::kRbaOk;
  if (escaped.size() <= zt::kPacketSize) {
    status = zt::SendFilePacket(zt::kPacketSingle, zt::kSingleSegment, target, escaped.data(),
                                escaped.size(), &answer);
    if (status != zt::kRbaOk)
      zt::WriteTrace("FILEWRITE: FAILED ", status);
    else
      zt::WriteTrace("FILEWRITE: ", 0);
  } else {
    const std::size_t total = (escaped.size() + zt::kPacketSize - 1) / zt::kPacketSize;
    zt::WriteTrace("encDataLength: ", zt::TraceValue(escaped.size()));
    zt::WriteTrace("TOTAL PACKETS: ", zt::TraceValue(total));
    for (std::size_t packet = 1; packet <= total; ++packet) {
      const std::size_t offset = (packet - 1) * zt::kPacketSize;
      const std::size_t length = packet == total ? escaped.size() - offset : zt::kPacketSize;
      zt::WriteTrace("PACKET #: ", zt::TraceValue(packet));
      zt::WriteTrace("LENGTH: ", zt::TraceValue(length));
      if (packet == total)
        zt::WriteTrace("IS LAST PACKET: #", zt::TraceValue(packet));
      else if (packet == 1)
        zt::WriteTrace("IS FIRST PACKET: #", zt::TraceValue(packet));
      const std::string segment = zt::SegmentNumber(packet);
      zt::WriteTrace("SEGMENT_NBR", zt::TraceValue(packet));
      zt::WriteTrace(segment, zt::traceLevel);

      const char* type = packet == 1       ? zt::kPacketFirst
                         : packet == total ? zt::kPacketLast
                                           : zt::kPacketMiddle;
      // Only the first packet names the file; the terminal appends the rest to it.
      status = zt::SendFilePacket(type, segment, packet == 1 ? target : std::string(),
                                  escaped.data() + offset, length, &answer);
      if (status == zt::kRbaOk) {
        if (const char* label = zt::ProgressLabel(packet, total)) {
          Ingenico_DISPMSG(std::string("File Transmitting...") + label + "%", 0);
          zt::platform::Pause(zt::kProgressPauseMs);
        }
      } else {
        // A refused packet is not sent again; the transfer goes on and the last packet's
        // status decides.
        const std::string where =
            std::to_string(packet) + " Total Packet: " + std::to_string(total);
        zt::WriteTrace("FILEWRITE: Processed Packet: " + where + " RESULT:", status);
        failure = "Processed Packet:" + where;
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
