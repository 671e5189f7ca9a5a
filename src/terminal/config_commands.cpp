// Terminal configuration and variables: generic configuration and variable writes and reads,
// the unit data, the encrypted track variables, and the fixed sets of configuration writes that
// switch EMV, Quick Chip, common debit, CVV key-in and the AID table. Reads are answered at
// once; each stores its response text in the slot of its message itself.
#include <cstdio>

#include "output/trace_log.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {

namespace {

// Argument limits.
constexpr std::size_t kConfigGroupLimit = 7;
constexpr std::size_t kConfigIndexLimit = 7;
constexpr std::size_t kConfigReadIndexLimit = 15;
constexpr std::size_t kConfigValueLimit = 127;
constexpr std::size_t kVariableIdLimit = 7;
constexpr std::size_t kVariableDataLimit = 511;
constexpr int kVariableStatusLength = 1;

// Variable writes ask the terminal for this response type.
constexpr char kVariableResponseType[] = "1";

// The encrypted tracks live in three terminal variables; the result goes to its own slot.
struct TrackVariable {
  const char* id;
  const char* element;
};
constexpr TrackVariable kTrackVariables[] = {
    {"000406", "Track1"},
    {"000407", "Track2"},
    {"000411", "Track3"},
};

// One write of a fixed configuration set: the value depends on the command's flag; `counts`
// says whether its status enters the command's result.
struct ConfigRow {
  const char* group;
  const char* index;
  const char* valueWhenSet;
  const char* valueWhenClear;
  bool counts;
};

constexpr ConfigRow kEmvParamRows[] = {
    {"0008", "0001", "9", "1", true},  {"0019", "0001", "1", "1", true},
    {"0013", "0014", "1", "1", true},  {"0002", "0001", "0", "0", true},
    {"0007", "0045", "1", "1", false}, {"0007", "0046", "2359", "2359", false},
    {"0010", "0001", "1", "1", false},
};
constexpr ConfigRow kCommonDebitRows[] = {
    {"0022", "0001", "1", "0", false}, {"0022", "0002", "1", "0", false},
    {"0022", "0003", "1", "0", false}, {"0022", "0004", "1", "0", false},
    {"0022", "0005", "1", "0", false}, {"0022", "0006", "1", "0", true},
};
constexpr ConfigRow kQuickChipRows[] = {
    {"0008", "0024", "1", "1", false},
    {"0019", "0021", "1", "1", false},
};
constexpr ConfigRow kKeyInCvvRows[] = {
    {"0007", "0029", "1", "2", true},
};

// The AID table: records 1 to 15 of group 0021.
constexpr char kAidGroup[] = "0021";
constexpr int kAidFirstRecord = 1;
constexpr int kAidLastRecord = 15;
// Records whose AID flag is always switched off.
constexpr int kAidRecordsFlagOff[] = {3, 10, 11, 13, 14};
// Where a record of each length keeps its AID flags (a) and its second switch (c); -1 = none.
struct AidLayout {
  std::size_t length;
  int flagPositions[2];
  int switchPosition;
};
constexpr AidLayout kAidLayouts[] = {
    {46, {20, 31}, 45}, {48, {20, 31}, 45}, {62, {36, -1}, 61},
    {42, {20, -1}, -1}, {28, {20, -1}, -1},
};

int RunConfigRows(const ConfigRow* rows, std::size_t count, bool flag) {
  bool failed = false;
  // Every row is sent, also after a refusal.
  for (std::size_t i = 0; i < count; ++i) {
    const ConfigRow& row = rows[i];
    const int status =
        WriteConfiguration(row.group, row.index, flag ? row.valueWhenSet : row.valueWhenClear);
    if (row.counts && status != kRbaOk) failed = true;
  }
  return failed ? -1 : 0;
}

template <std::size_t n>
int RunConfigRows(const ConfigRow (&rows)[n], bool flag) {
  return RunConfigRows(rows, n, flag);
}

int ReadConfiguration(const std::string& group, const std::string& index) {
  SetParamText(kP61ReqGroupNum, group);
  SetParamText(kP61ReqIndexNum, index);
  return RBA_SDK_ProcessMessage(kMsgConfigRead);
}

int ReadVariable(const std::string& id) {
  SetParamText(kP29ReqVariableId, id);
  return RBA_SDK_ProcessMessage(kMsgGetVariable);
}

bool AidFlagOff(int record) {
  for (int r : kAidRecordsFlagOff)
    if (r == record) return true;
  return false;
}

const AidLayout* FindAidLayout(std::size_t length) {
  for (const AidLayout& layout : kAidLayouts)
    if (layout.length == length) return &layout;
  return nullptr;
}

}  // namespace

int WriteConfiguration(const std::string& group, const std::string& index,
                       const std::string& value) {
  SetParamText(kP60ReqGroupNum, group);
  SetParamText(kP60ReqIndexNum, index);
  SetParamText(kP60ReqDataConfigParameter, value);
  return RBA_SDK_ProcessMessage(kMsgConfigWrite);
}

}  // namespace zt

namespace ztIngenicoFuncs {

long MyZtIngenicoFuncs::Ingenico_CONFIGURATION(std::string group, std::string index,
                                               std::string value) {
  zt::RecordInstance(this);
  const int status = zt::WriteConfiguration(zt::CutText(group, zt::kConfigGroupLimit),
                                            zt::CutText(index, zt::kConfigIndexLimit),
                                            zt::CutText(value, zt::kConfigValueLimit));
  if (status != zt::kRbaOk) {
    zt::WriteTrace("SET CONFIGURATION: FAILED ", -1);
    return -1;
  }
  zt::WriteTrace("SET CONFIGURATION: ", 0);
  return 0;
}

long MyZtIngenicoFuncs::Ingenico_CONFIGURATIONREAD(std::string group, std::string index) {
  zt::RecordInstance(this);
  const zt::TerminalExchange exchange;
  const int status = zt::ReadConfiguration(zt::CutText(group, zt::kConfigGroupLimit),
                                           zt::CutText(index, zt::kConfigReadIndexLimit));
  if (status != zt::kRbaOk) {
    zt::WriteTrace("GET CONFIGURATION: FAILED ", status);
    return status;
  }
  zt::WriteTrace("GET CONFIGURATION: ", 0);
  zt::StoreResponse(
      zt::kMsgConfigRead,
      zt::MessageIdElement(zt::kMsgConfigRead) +
          zt::XmlElement("P61_RES_STATUS", zt::readParamSized(zt::kP61ResStatus)) +
          zt::XmlElement("P61_RES_GROUP_NUM", zt::readParamSized(zt::kP61ResGroupNum)) +
          zt::XmlElement("P61_RES_INDEX_NUM", zt::readParamSized(zt::kP61ResIndexNum)) +
          zt::XmlElement("P61_RES_DATA_CONFIG_PARAMETER",
                         zt::readParamSized(zt::kP61ResDataConfigParameter)));
  return 0;
}

long MyZtIngenicoFuncs::Ingenico_SETVARIABLE(std::string id, std::string data) {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP28ReqResponseType, zt::kVariableResponseType);
  zt::SetParamText(zt::kP28ReqVariableId, zt::CutText(id, zt::kVariableIdLimit));
  zt::SetParamText(zt::kP28ReqVariableData, zt::CutText(data, zt::kVariableDataLimit));
  const int status = zt::RBA_SDK_ProcessMessage(zt::kMsgSetVariable);
  if (status != zt::kRbaOk)
    zt::WriteTrace("SET VARIABLE: FAILED ", status);
  else
    zt::WriteTrace("SET VARIABLE: SUCCESS ", 0);
  return status;
}

long MyZtIngenicoFuncs::Ingenico_GETVARIABLE(std::string id) {
  zt::RecordInstance(this);
  const zt::TerminalExchange exchange;
  const int status = zt::ReadVariable(zt::CutText(id, zt::kVariableIdLimit));
  if (status != zt::kRbaOk) {
    zt::WriteTrace("GET VARIABLE: FAILED ", status);
    return status;
  }
  zt::WriteTrace("GET VARIABLE: SUCCESS ", 0);
  zt::StoreResponse(
      zt::kMsgGetVariable,
      zt::MessageIdElement(zt::kMsgGetVariable) +
          zt::XmlElement("P29_RES_STATUS",
                         zt::readParam(zt::kP29ResStatus, zt::kVariableStatusLength)) +
          zt::XmlElement("P29_RES_VARIABLE_ID", zt::readParamSized(zt::kP29ResVariableId)) +
          zt::XmlElement("P29_RES_VARIABLE_DATA", zt::readParamSized(zt::kP29ResVariableData)));
  return 0;
}

long MyZtIngenicoFuncs::Ingenico_GETUNITDATA() {
  zt::RecordInstance(this);
  const zt::TerminalExchange exchange;
  const int status = zt::RBA_SDK_ProcessMessage(zt::kMsgUnitData);
  // Stored whatever the status, so a reader always finds an answer; a refused message has no
  // values of its own, and those an earlier answer left are never taken.
  const auto value = [status](int32_t param) {
    return status == zt::kRbaOk ? zt::readParamSized(param) : std::string();
  };
  zt::StoreResponse(
      zt::kMsgUnitData,
      zt::MessageIdElement(zt::kMsgUnitData) +
          zt::XmlElement("P07_RES_DEVICE", value(zt::kP07ResDevice)) +
          zt::XmlElement("P07_RES_UNIT_SERIAL_NUMBER", value(zt::kP07ResUnitSerialNumber)) +
          zt::XmlElement("P07_RES_APPLICATION_VERSION", value(zt::kP07ResApplicationVersion)) +
          zt::XmlElement("P07_RES_MANUFACTURING_SERIAL_NUMBER",
                         value(zt::kP07ResManufacturingSerialNumber)) +
          zt::XmlElement("P07_RES_EMV_DC_KERNEL_TYPE", value(zt::kP07ResEmvDcKernelType)));
  return status;
}

long MyZtIngenicoFuncs::Ingenico_GETP2PETRACK() {
  zt::RecordInstance(this);
  std::string list;
  int status = zt::kRbaOk;
  for (const zt::TrackVariable& track : zt::kTrackVariables) {
    const zt::TerminalExchange exchange;
    status = zt::ReadVariable(track.id);
    // A refused read has no value of its own: never take what an earlier read left.
    if (status == zt::kRbaOk)
      list += zt::XmlElement(track.element, zt::readParamSized(zt::kP29ResVariableData));
  }
  if (!list.empty())
    zt::StoreResponse(zt::kMsgP2peTrack, zt::MessageIdElement(zt::kMsgP2peTrack) + list);
  if (status == zt::kRbaOk)
    zt::WriteTrace("GET P2PETRACK: SUCCESS ", 0);
  else
    zt::WriteTrace("GET P2PETRACK: FAILED ", status);
  return status;
}

long MyZtIngenicoFuncs::Ingenico_SETEMVPARAM(bool enable) {
  zt::RecordInstance(this);
  return zt::RunConfigRows(zt::kEmvParamRows, enable);
}

long MyZtIngenicoFuncs::Ingenico_SETCOMMONDEBIT(bool enable) {
  zt::RecordInstance(this);
  return zt::RunConfigRows(zt::kCommonDebitRows, enable);
}

long MyZtIngenicoFuncs::Ingenico_SETEMVQuickChip() {
  zt::RecordInstance(this);
  zt::RunConfigRows(zt::kQuickChipRows, true);
  return 0;
}

long MyZtIngenicoFuncs::Ingenico_SETKEYINCVV(bool enable) {
  zt::RecordInstance(this);
  return zt::RunConfigRows(zt::kKeyInCvvRows, enable);
}

long MyZtIngenicoFuncs::Ingenico_SETAIDConfig(bool a, bool b, bool c, bool d) {
  zt::RecordInstance(this);
  const char flagOn = b ? '1' : '0';
  const char switchValue = d ? '1' : '0';
  bool wrote = false;
  int lastStatus = zt::kRbaOk;
  for (int record = zt::kAidFirstRecord; record <= zt::kAidLastRecord; ++record) {
    char index[8];
    std::snprintf(index, sizeof index, "%04d", record);
    const std::string name = std::string(zt::kAidGroup) + "_" + index;
    Ingenico_DISPMSG("Setting AID Config " + name, 0);
    zt::WriteTrace("SETAIDConfig " + name, zt::traceLevel);

    // A refused read has no record of its own: never edit what an earlier read left.
    std::string text;
    {
      const zt::TerminalExchange exchange;
      if (zt::ReadConfiguration(zt::kAidGroup, index) == zt::kRbaOk)
        text = zt::readParamSized(zt::kP61ResDataConfigParameter);
    }
    zt::WriteTrace(text, zt::traceLevel);

    const zt::AidLayout* layout = zt::FindAidLayout(text.size());
    if (!layout) continue;
    const char flag = zt::AidFlagOff(record) ? '0' : flagOn;
    if (a)
      for (int position : layout->flagPositions)
        if (position >= 0) text[static_cast<std::size_t>(position)] = flag;
    if (c && layout->switchPosition >= 0)
      text[static_cast<std::size_t>(layout->switchPosition)] = switchValue;

    zt::WriteTrace(text, zt::traceLevel);
    lastStatus = zt::WriteConfiguration(zt::kAidGroup, index, text);
    wrote = true;
  }
  return (!wrote || lastStatus != zt::kRbaOk) ? -1 : 0;
}

}  // namespace ztIngenicoFuncs
