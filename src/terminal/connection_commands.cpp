// Bringing the terminal layer up, connecting to the PIN pad, taking the terminal on- and
// offline, and the two answer-parameter readers the commands and the decoder share.
#include <cstring>
#include <vector>

#include "output/trace_log.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "ztIngenico.h"

namespace zt {

namespace {

// Device codes of Ingenico_Initialize: 5596 turns the terminal library echo on, 5555 and 5557
// turn it off, any other code leaves it as it was.
constexpr long kDeviceCodeDebug = 5596;
constexpr long kDeviceCodeQuiet = 5555;
constexpr long kDeviceCodeQuietAlt = 5557;

// Terminal library logging.
constexpr int kDefaultLogLevel = 3;
constexpr char kDataManagerModule[] = "DataManager";
constexpr int kDataManagerLogLevel = 2;
constexpr int kTraceOutputFormat = 7;

// Link time-outs, milliseconds each.
constexpr int32_t kCommTimeoutMs = 1500;

// Serial link: 115200 8N1 without flow control.
constexpr int32_t kSerialBaudRate = 115200;
constexpr int32_t kSerialDataBits = 8;
constexpr int32_t kSerialParityNone = 0;
constexpr int32_t kSerialStopBits = 1;
constexpr int32_t kSerialFlowControlNone = 0;
constexpr int32_t kSerialUnnamedSetting = 0;

// IP link: the terminal listens on this port.
constexpr char kTerminalIpPort[] = "12000";

// Connection kinds the host passes.
constexpr long kConnectionSerial = 0;
constexpr long kConnectionIp = 1;
constexpr long kConnectionThird = 2;

// Request values of the fixed messages.
constexpr char kOfflineReasonCode[] = "1111";
constexpr char kOnlineAppId[] = "0000";
constexpr char kOnlineParamId[] = "0000";
constexpr char kClearLineDisplay[] = "1";
// The variable the terminal is asked for once the link is up.
constexpr char kConnectedVariableId[] = "252";
constexpr int32_t kConnectedVariableBufferSize = 100;

// Copies at most `size` - 1 characters of `text` into a NUL-terminated field of `size` bytes.
template <std::size_t size>
void CopyField(char (&field)[size], const std::string& text) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

bool BuildConnectionRecord(long connectionKind, const std::string& connection,
                           RbaCommSettings* record) {
  std::memset(record, 0, sizeof *record);
  if (connection.size() >= kConnectionTextSize) return false;
  // The text itself ends at its first NUL, as a C text would.
  const std::string text = connection.substr(0, std::strlen(connection.c_str()));
  switch (connectionKind) {
    case kConnectionSerial:
      record->interfaceCode = kInterfaceSerial;
      CopyField(record->serialPort, text);
      record->serialUnnamed = kSerialUnnamedSetting;
      record->baudRate = kSerialBaudRate;
      record->dataBits = kSerialDataBits;
      record->parity = kSerialParityNone;
      record->stopBits = kSerialStopBits;
      record->flowControl = kSerialFlowControlNone;
      break;
    case kConnectionIp:
      record->interfaceCode = kInterfaceIp;
      CopyField(record->ipAddress, text);
      CopyField(record->ipPort, kTerminalIpPort);
      break;
    case kConnectionThird:
      record->interfaceCode = kInterfaceThird;
      break;
    default:
      break;
  }
  return true;
}

std::string readParam(int32_t param, int maxLength) {
  if (maxLength < 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(maxLength) + 2, '\0');
  int32_t length = maxLength + 1;
  if (RBA_SDK_GetParam(param, buffer.data(), &length) != kRbaOk) return {};
  // The buffer holds at least one NUL beyond what the layer may write.
  std::string value(buffer.data());
  return CutText(value, static_cast<std::size_t>(maxLength));
}

std::string readParamSized(int32_t param) {
  const int length = RBA_SDK_GetParamLen(param);
  if (length < 1) return {};
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  int32_t inOut = length;
  if (RBA_SDK_GetParam(param, buffer.data(), &inOut) != kRbaOk) return {};
  return std::string(buffer.data());
}

void onRbaConnected() {
  propertySlots().NoteLinkUp();
  // Sent from the library's thread while the host's thread may be in an exchange of its own.
  const TerminalExchange exchange;
  SetParamText(kP29ReqVariableId, kConnectedVariableId);
  if (RBA_SDK_ProcessMessage(kMsgGetVariable) != kRbaOk) return;
  // The value itself is not used: reading it settles the terminal's answer before the raw
  // answer values are cleared.
  char buffer[kConnectedVariableBufferSize + 1] = {};
  int32_t length = kConnectedVariableBufferSize;
  if (RBA_SDK_GetParam(kP29ResVariableData, buffer, &length) != kRbaOk) return;
  RBA_SDK_ResetParam(kPRawPinpadResponseData);
  RBA_SDK_ResetParam(kPParam760);
}

// Every slot wait ends: no answer can come over a lost link.
void onRbaDisconnected() { propertySlots().NoteLinkLost(); }

}  // namespace zt

namespace ztIngenicoFuncs {

long MyZtIngenicoFuncs::Ingenico_Initialize(long deviceCode, std::string /*unused*/) {
  zt::RecordInstance(this);
  if (deviceCode == zt::kDeviceCodeDebug)
    zt::debugEcho = true;
  else if (deviceCode == zt::kDeviceCodeQuiet || deviceCode == zt::kDeviceCodeQuietAlt)
    zt::debugEcho = false;

  // The library chosen by the deployment; a refused one has written its trace line.
  if (zt::ChooseTerminalLibrary() != 0) return -1;
  zt::RBA_SDK_SetDefaultLogLevel(zt::kDefaultLogLevel);
  zt::RBA_SDK_SetModuleLogLevel(zt::kDataManagerModule, zt::kDataManagerLogLevel);
  zt::RBA_SDK_SetTraceOutputFormatOption(zt::kTraceOutputFormat);
  zt::RBA_SDK_SetLogCallBack(zt::TerminalLogSink);

  if (zt::RBA_SDK_Initialize() != zt::kRbaOk) {
    zt::RBA_SDK_Shutdown();
    return -1;
  }
  zt::RBA_SDK_SetCommTimeouts({zt::kCommTimeoutMs, zt::kCommTimeoutMs, zt::kCommTimeoutMs});
  const int registered = zt::RBA_SDK_SetMessageCallBack(zt::rbaMessageCallback);
  if (registered < 0) {
    zt::RBA_SDK_Shutdown();
    return registered;
  }
  zt::RBA_SDK_SetNotifyRbaConnected(zt::onRbaConnected);
  zt::RBA_SDK_SetNotifyRbaDisconnected(zt::onRbaDisconnected);
  return registered;
}

long MyZtIngenicoFuncs::Ingenico_CONNECT(long connectionKind, std::string connection) {
  zt::RecordInstance(this);
  zt::RbaCommSettings record;
  // A text that does not fit the 30-byte connection text is refused, never copied.
  if (!zt::BuildConnectionRecord(connectionKind, connection, &record)) return -1;
  zt::propertySlots().NoteLinkUp();  // the last link's loss is no news for this one
  const long status = zt::RBA_SDK_Connect(record);
  // A loss noted while connecting (the previous link's last notification) is not this link's.
  if (status == zt::kRbaOk || status == zt::kRbaAlreadyConnected) zt::propertySlots().NoteLinkUp();
  return status;
}

long MyZtIngenicoFuncs::Ingenico_DISCONNECT() {
  zt::RecordInstance(this);
  return zt::RBA_SDK_Disconnect();
}

long MyZtIngenicoFuncs::Ingenico_OFFLINE() {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP00ReqReasonCode, zt::kOfflineReasonCode);
  const int status = zt::RBA_SDK_ProcessMessage(zt::kMsgOffline);
  // Stale answers go whatever the terminal said: the next prompt must not read them.
  ClearData();
  return status;
}

long MyZtIngenicoFuncs::Ingenico_ONLINE() {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP01ReqAppId, zt::kOnlineAppId);
  zt::SetParamText(zt::kP01ReqParamId, zt::kOnlineParamId);
  return zt::RBA_SDK_ProcessMessage(zt::kMsgOnline);
}

long MyZtIngenicoFuncs::Ingenico_NEWTRANSACTION() {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP10ReqClearLineDisplay, zt::kClearLineDisplay);
  return zt::RBA_SDK_ProcessMessage(zt::kMsgNewTransaction);
}

}  // namespace ztIngenicoFuncs
