// JSON lines journal of the simulator's traffic.
#include "exchange_journal.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace zt::sim::gateway {
namespace {

// Formats the current UTC time as ISO 8601 with milliseconds and a trailing Z. The milliseconds
// come from the same clock reading as the seconds, taken modulo 1000.
std::string UtcNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  char text[40];
  std::tm utc{};
#if defined(_WIN32)
  // The Windows and POSIX calls take the same two arguments in opposite order.
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03ldZ", text, ms);
  return full;
}

}  // namespace

std::string PrintableBytes(const std::string& bytes) {
  std::string out;
  // Bytes are read as unsigned, so values above 0x7F never turn negative. Each escaped byte
  // becomes four characters; for example 0x00 gives "<00>".
  for (unsigned char c : bytes) {
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

bool ExchangeJournal::Open(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  if (path.empty()) return true;
  // Append mode creates a missing file without truncating an existing journal. The probe closes at
  // once, because Write reopens the file for every line.
  std::ofstream probe(path, std::ios::app | std::ios::binary);
  if (!probe) {
    *error = "cannot open the journal " + path;
    return false;
  }
  return true;
}

void ExchangeJournal::Write(long sequence, const std::string& transport,
                            const std::string& direction, const std::string& type,
                            const std::string& body, const std::string& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.empty()) return;
  // ordered_json keeps insertion order, so each line reads time, seq, transport, direction, type
  // and body, then event when one is given.
  nlohmann::ordered_json line;
  line["time"] = UtcNow();
  line["seq"] = sequence;
  line["transport"] = transport;
  line["direction"] = direction;
  line["type"] = type;
  line["body"] = PrintableBytes(body);
  if (!event.empty()) line["event"] = event;
  std::ofstream out(path_, std::ios::app | std::ios::binary);
  out << line.dump() << "\n";
}

}  // namespace zt::sim::gateway
