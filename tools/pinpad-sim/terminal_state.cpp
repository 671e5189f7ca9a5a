/*
 * Holds the simulated terminal's configuration, variables and stored files. The constructor seeds
 * the encryption setting and fifteen default AID records, so a scenario's Apply replaces only what
 * it names. Files arrive through AcceptFilePacket, either whole in one packet or as a first,
 * middle and last run whose segments count up from 01. A run's escaped data is joined and
 * unescaped only at its end, so an escape pair split across two packets still decodes. A broken or
 * refused run stores nothing, and lookups of absent keys give an empty string, so the Has methods
 * tell absence apart.
 */
#include "terminal_state.h"

#include <cstdio>
#include <cstdlib>

namespace zt::sim {
namespace {

constexpr unsigned char kEscape = 0xFF;
constexpr unsigned char kEscapeOffset = 0x20;
constexpr int kMaxSegment = 99;

struct AidRow {
  const char* aid;
  std::size_t length;
};
// Record lengths follow the terminal's record layouts (28, 42, 46, 48 and 62 characters).
constexpr AidRow kAidTable[kAidRecords] = {
    {"A0000000031010", 46}, {"A0000000032010", 46}, {"A0000000033010", 48},
    {"A0000000041010", 48}, {"A0000000043060", 62}, {"A000000025010801", 62},
    {"A0000001523010", 42}, {"A0000000651010", 42}, {"A0000003241010", 28},
    {"A0000000980840", 46}, {"A0000000042203", 48}, {"A0000001524010", 62},
    {"A0000006200620", 28}, {"A0000003330101", 42}, {"A0000000032020", 46},
};

// Two-digit segment text to its number; 0 when it is not one.
int SegmentNumber(const std::string& text) {
  if (text.size() != 2 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::atoi(text.c_str());
}

}  // namespace

// Works on unsigned byte values: 0xFF 0x41 gives 0x21 and 0xFF 0xFF gives 0xFF, while 0xFF 0x05
// (below the offset) or a lone 0xFF at the end fails and leaves `bytes` untouched.
bool UnescapeFileData(const std::string& escaped, std::string* bytes) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const auto b = static_cast<unsigned char>(escaped[i]);
    if (b != kEscape) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (i + 1 >= escaped.size()) return false;
    const auto next = static_cast<unsigned char>(escaped[++i]);
    if (next == kEscape) {
      out.push_back(static_cast<char>(kEscape));
    } else if (next >= kEscapeOffset) {
      out.push_back(static_cast<char>(next - kEscapeOffset));
    } else {
      return false;
    }
  }
  *bytes = std::move(out);
  return true;
}

std::string DefaultAidRecord(int index) {
  // Indexes outside 1..15, such as 0 or 16, give an empty record instead of reading past the
  // table.
  if (index < 1 || index > kAidRecords) return "";
  const AidRow& row = kAidTable[index - 1];
  std::string r = row.aid;
  // Pads the AID with '0' up to its layout length: the first row's 14-character AID becomes 46
  // characters, then takes '1' at places 20, 31 and 45.
  r.resize(row.length, '0');
  // The option flags sit at fixed places of each layout; all start enabled.
  auto set = [&r](std::size_t at) {
    if (at < r.size()) r[at] = '1';
  };
  switch (row.length) {
    case 46:
    case 48:
      set(20);
      set(31);
      set(45);
      break;
    case 62:
      set(36);
      set(61);
      break;
    default:
      set(20);
      break;
  }
  return r;
}

TerminalState::TerminalState() {
  config_[{kEncryptionGroup, kEncryptionIndex}] = "1";
  for (int i = 1; i <= kAidRecords; ++i) {
    char index[8];
    // Indexes are four zero-padded digits: 1 becomes "0001" and 15 becomes "0015".
    std::snprintf(index, sizeof index, "%04d", i);
    config_[{kAidGroup, index}] = DefaultAidRecord(i);
  }
}

void TerminalState::Apply(const TerminalSpec& identity) {
  identity_ = identity;
  for (const auto& c : identity.config) config_[c.first] = c.second;
  for (const auto& v : identity.variables) variables_[v.first] = v.second;
}

bool TerminalState::HasConfig(const std::string& group, const std::string& index) const {
  return config_.count({group, index}) != 0;
}

std::string TerminalState::Config(const std::string& group, const std::string& index) const {
  auto it = config_.find({group, index});
  return it == config_.end() ? std::string() : it->second;
}

void TerminalState::SetConfig(const std::string& group, const std::string& index,
                              const std::string& value) {
  config_[{group, index}] = value;
}

bool TerminalState::HasVariable(const std::string& id) const { return variables_.count(id) != 0; }

std::string TerminalState::Variable(const std::string& id) const {
  auto it = variables_.find(id);
  return it == variables_.end() ? std::string() : it->second;
}

void TerminalState::SetVariable(const std::string& id, const std::string& value) {
  variables_[id] = value;
}

bool TerminalState::HasFile(const std::string& name) const { return files_.count(name) != 0; }

std::string TerminalState::File(const std::string& name) const {
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : it->second;
}

TerminalState::PacketResult TerminalState::AcceptFilePacket(const std::string& type,
                                                            const std::string& segment,
                                                            const std::string& name,
                                                            const std::string& data) {
  const PacketResult failed{kFileStatusFailed, 0};
  if (type == kPacketSingle || type == kPacketFirst) {
    // A new file; a transfer left unfinished is dropped.
    receiving_ = false;
    // receiving_ is already cleared, so a first packet refused for its empty name still ends any
    // run in progress.
    if (name.empty()) return failed;
    if (type == kPacketSingle) {
      std::string bytes;
      if (!UnescapeFileData(data, &bytes)) return failed;
      files_[name] = bytes;
      return {kFileStatusOk, bytes.size()};
    }
    receiving_ = true;
    // A first packet whose segment is not "01" still opens the run, so later packets are accepted
    // and counted, but every answer reports failure and the last one stores nothing.
    broken_ = SegmentNumber(segment) != 1;
    nextSegment_ = 2;
    pendingName_ = name;
    pendingData_ = data;
    // The length here is the escaped data received so far, not the stored file's size.
    return {broken_ ? kFileStatusFailed : kFileStatusOk, pendingData_.size()};
  }
  // An unknown packet type fails without touching a run in progress.
  if (type != kPacketMiddle && type != kPacketLast) return failed;
  if (!receiving_) return failed;
  // A missing packet (one the terminal refused, or one never sent) breaks the file: the
  // terminal keeps no file with a hole in it.
  if (SegmentNumber(segment) != nextSegment_) broken_ = true;
  // Wraps after 99 to 1, so a long run goes 98, 99, 01, 02. It advances by one even after a
  // mismatch, so it never resynchronises to the segment actually sent.
  nextSegment_ = nextSegment_ == kMaxSegment ? 1 : nextSegment_ + 1;
  pendingData_ += data;
  if (type == kPacketMiddle)
    return {broken_ ? kFileStatusFailed : kFileStatusOk, pendingData_.size()};
  receiving_ = false;
  std::string bytes;
  if (broken_ || !UnescapeFileData(pendingData_, &bytes)) {
    // The data is dropped on failure; the name stays until the next first packet replaces it.
    pendingData_.clear();
    return failed;
  }
  pendingData_.clear();
  files_[pendingName_] = bytes;
  return {kFileStatusOk, bytes.size()};
}

}  // namespace zt::sim
