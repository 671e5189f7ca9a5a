#include "output/trace_log.h"

#include <cstdio>
#include <mutex>

#include "output/output_folder.h"
#include "platform/platform.h"
#include "text/text_helpers.h"

namespace zt {

std::atomic<bool> debugEcho{false};

namespace {
const char kLineTag[] = "[ZTINGENICO] ";
const char kTraceFolder[] = "Logs";
const char kStampPattern[] = "[%m/%d/%Y %X]";

// The file held open during a call. The terminal library's log sink writes from the link's
// reader thread, so every write goes through the one lock.
struct HeldTraceFile {
  std::mutex mutex;
  int scopes = 0;
  platform::OwnerOnlyFile file;
  std::string name;
  // The time stamp, folder and file name of the last line: the lines of one second in one
  // folder share them (the folder follows the output folder setting, which may change).
  std::time_t stampTime = -1;
  std::string stamp, stampFolder, stampFileName;

  void CloseLocked() {
    file.Close();
    name.clear();
  }
};

HeldTraceFile& Held() {
  // Never destroyed: a late line from the reader thread during process exit must find it.
  static auto* held = new HeldTraceFile;
  return *held;
}

std::string FileNameFromStamp(const std::string& folder, const std::string& stamp) {
  // The year and month come from the line's own time stamp "[mm/dd/yyyy ...]".
  return folder + "//" + "ZentripReciverLog_" + stamp.substr(7, 4) + stamp.substr(1, 2) + ".txt";
}

// Masks, from `from` on, what MaskCardNumbers masks.
void MaskCardNumbersFrom(std::string& text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t length = end - i;
    if (length >= 13 && length <= 19 && LuhnValid(text.substr(i, length))) {
      for (std::size_t k = i + 6; k < end - 4; ++k) text[k] = 'X';
    }
    i = end;
  }
}

// The line in one string; with `mask`, card numbers in the message masked.
std::string LineFromStamp(const std::string& stamp, const std::string& message, int value,
                          bool mask) {
  constexpr std::size_t kValueRoom = 16;  // " " and the digits of an int
  std::string line;
  line.reserve(stamp.size() + sizeof kLineTag + message.size() + kValueRoom);
  line += stamp;
  line += kLineTag;
  const std::size_t messageAt = line.size();
  line += message;
  if (mask) MaskCardNumbersFrom(line, messageAt);
  if (value != traceLevel) {
    line += ' ';
    line += std::to_string(value);
  }
  line += '\r';
  return line;
}

}  // namespace

TraceCallScope::TraceCallScope() {
  HeldTraceFile& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  ++h.scopes;
}

TraceCallScope::~TraceCallScope() {
  HeldTraceFile& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (--h.scopes == 0) h.CloseLocked();
}

std::string MaskCardNumbers(const std::string& text) {
  std::string out = text;
  MaskCardNumbersFrom(out, 0);
  return out;
}

std::string TraceFileName(const std::tm& local) {
  return FileNameFromStamp(OutputFolder(kTraceFolder), platform::FormatTime(local, kStampPattern));
}

std::string FormatTraceLine(const std::tm& local, const std::string& message, int value) {
  return LineFromStamp(platform::FormatTime(local, kStampPattern), message, value, false);
}

// The folder's presence is the host's switch: opening a file in a folder that is not there fails,
// and the folder is never created here.
void WriteTrace(const std::string& message, int value) {
  const std::time_t now = platform::Now();
  HeldTraceFile& h = Held();
  std::lock_guard<std::mutex> lock(h.mutex);
  std::string folder = OutputFolder(kTraceFolder);
  if (now != h.stampTime || folder != h.stampFolder) {
    if (now != h.stampTime) h.stamp = platform::FormatTime(platform::LocalTime(now), kStampPattern);
    h.stampFileName = FileNameFromStamp(folder, h.stamp);
    h.stampFolder = std::move(folder);
    h.stampTime = now;
  }
  const std::string& fileName = h.stampFileName;
  const std::string line = LineFromStamp(h.stamp, message, value, true);
  if (h.scopes == 0) {
    platform::AppendToFile(fileName, line);
    return;
  }
  if (!h.file.IsOpen() || h.name != fileName) {
    h.CloseLocked();  // a new month, a new file
    if (!h.file.Open(fileName, platform::WriteMode::kAppend)) return;
    h.name = fileName;
  }
  // Each line goes to the file in one write, so a crash loses none written.
  if (!h.file.Write(line.data(), line.size())) h.CloseLocked();  // the next line opens it again
}

std::string EchoForm(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 0x20 && c < 0x7F) || c == 7 || c == 9 || c == 10) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

void TerminalLogSink(const char* text) {
  if (!debugEcho.load() || !text) return;
  const std::string s(text);
  std::fputs(MaskCardNumbers(EchoForm(s)).c_str(), stdout);
  std::fflush(stdout);
  WriteTrace(s, traceLevel);
}

}  // namespace zt
