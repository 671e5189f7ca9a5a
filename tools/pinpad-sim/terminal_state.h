// What the simulated terminal keeps: its identity, configuration groups, variables and file
// store, and the reassembly of files written in packets. Not locked: the simulator guards it.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "scenario.h"

namespace zt::sim {

// Configuration group of the data encryption setting and of the AID table.
constexpr const char* kEncryptionGroup = "0091";
constexpr const char* kEncryptionIndex = "0001";
constexpr const char* kAidGroup = "0021";
constexpr int kAidRecords = 15;

// Statuses of the file write answer (338).
constexpr const char* kFileStatusOk = "0";
constexpr const char* kFileStatusFailed = "1";

// Packet types of the file write message (329).
constexpr const char* kPacketSingle = "0";
constexpr const char* kPacketFirst = "1";
constexpr const char* kPacketMiddle = "2";
constexpr const char* kPacketLast = "3";

// Undoes the file write escaping: 0xFF 0xFF -> 0xFF, 0xFF b -> b - 0x20. False when the data
// ends inside an escape or an escape yields no byte.
bool UnescapeFileData(const std::string& escaped, std::string* bytes);

// The AID table record `index` (1..15) as the terminal holds it by default.
std::string DefaultAidRecord(int index);

class TerminalState {
 public:
  TerminalState();

  // Identity, configuration and variables of a scenario's terminal (kept values are replaced
  // only where the scenario names them).
  void Apply(const TerminalSpec& identity);
  const TerminalSpec& identity() const { return identity_; }

  bool HasConfig(const std::string& group, const std::string& index) const;
  std::string Config(const std::string& group, const std::string& index) const;
  void SetConfig(const std::string& group, const std::string& index, const std::string& value);

  bool HasVariable(const std::string& id) const;
  std::string Variable(const std::string& id) const;
  void SetVariable(const std::string& id, const std::string& value);

  bool HasFile(const std::string& name) const;
  std::string File(const std::string& name) const;

  struct PacketResult {
    std::string status;  // kFileStatusOk or kFileStatusFailed
    std::size_t length;  // the whole file's length once stored, else the bytes received so far
  };
  // One file write packet (type, two-digit segment, name of the first packet, escaped data).
  PacketResult AcceptFilePacket(const std::string& type, const std::string& segment,
                                const std::string& name, const std::string& data);

  std::string display;  // the last prompt or message line shown

 private:
  TerminalSpec identity_;
  std::map<std::pair<std::string, std::string>, std::string> config_;
  std::map<std::string, std::string> variables_;
  std::map<std::string, std::string> files_;
  // A file arriving in packets.
  bool receiving_ = false;
  bool broken_ = false;
  int nextSegment_ = 0;
  std::string pendingName_;
  std::string pendingData_;
};

}  // namespace zt::sim
