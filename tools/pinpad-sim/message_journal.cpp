#include "message_journal.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "output/trace_log.h"
#include "platform/platform.h"
#include "terminal_library/message_catalogue.h"

namespace zt::sim {
namespace {

constexpr const char* kHidden = "***";

// Parameters that carry tracks, PIN data or other card data in full.
constexpr int kHiddenParams[] = {
    kP23ResTrack1,
    kP23ResTrack2,
    kP23ResTrack3,
    kP87ResTrack3,
    kP31ResPinData,
    kP50ReqMagSwipeInfo,
    kP50ReqPinEncryptedBlock,
};

// EMV tags that carry the card number, tracks, PIN data or the cardholder's name.
constexpr std::uint32_t kHiddenTags[] = {
    0x56,    // track 1 equivalent
    0x57,    // track 2 equivalent
    0x5A,    // PAN
    0x99,    // PIN data
    0x5F20,  // cardholder name
    0x9F1F,  // track 1 discretionary data
    0x9F20,  // track 2 discretionary data
    0x9F6B,  // contactless track 2
    0xFF1F,  // encrypted track data
    0xFF21,  // track data
};

bool Printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string TagName(std::uint32_t tag) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", tag);
  return buf;
}

// Every digit of an account number but the first six and the last four, whether or not it
// passes the Luhn check (the PIN entry request names the account being paid with).
std::string MaskAccount(const std::string& value) {
  if (value.size() <= 10) return std::string(value.size(), 'X');
  return value.substr(0, 6) + std::string(value.size() - 10, 'X') + value.substr(value.size() - 4);
}

const char* MessageName(std::int32_t number) {
  const MessageInfo* info = FindMessage(number);
  return info ? info->name : "unknown";
}

}  // namespace

std::string ShownParamValue(int id, const std::string& value) {
  for (int hidden : kHiddenParams)
    if (id == hidden) return value.empty() ? std::string() : kHidden;
  if (id == kP31ReqAccountNumber) return MaskAccount(value);
  if (id == kP62ReqData) return "<" + std::to_string(value.size()) + " bytes>";
  if (!Printable(value)) return "hex:" + MaskCardNumbers(Hex(value));
  return MaskCardNumbers(value);
}

std::string ShownTagValue(std::uint32_t tag, const std::string& value) {
  for (std::uint32_t hidden : kHiddenTags)
    if (tag == hidden) return kHidden;
  // A card number in binary-coded decimal reads as digits in hexadecimal.
  return MaskCardNumbers(Hex(value));
}

std::string JournalLine(Direction direction, const wire::Message& message, std::int32_t status) {
  nlohmann::ordered_json j;
  j["time"] = platform::FormatTime(platform::LocalTime(platform::Now()), "%Y-%m-%dT%H:%M:%S");
  j["direction"] = direction == Direction::kReceived ? "received" : "sent";
  j["number"] = message.number;
  j["name"] = MessageName(message.number);
  if (direction == Direction::kReceived) j["status"] = status;
  j["params"] = nlohmann::ordered_json::array();
  for (const wire::Param& p : message.params)
    j["params"].push_back({p.id, ShownParamValue(p.id, p.value)});
  j["tags"] = nlohmann::ordered_json::array();
  for (const wire::Tag& t : message.tags)
    j["tags"].push_back({TagName(t.tag), ShownTagValue(t.tag, t.value)});
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string HumanLine(Direction direction, const wire::Message& message, std::int32_t status) {
  std::string line = direction == Direction::kReceived ? "<- " : "-> ";
  line += std::to_string(message.number) + " " + MessageName(message.number) + ":";
  for (const wire::Param& p : message.params)
    line += " " + std::to_string(p.id) + "=" + ShownParamValue(p.id, p.value);
  for (const wire::Tag& t : message.tags)
    line += " T" + TagName(t.tag) + "=" + ShownTagValue(t.tag, t.value);
  if (status != 0) line += " [refused " + std::to_string(status) + "]";
  return line;
}

}  // namespace zt::sim
