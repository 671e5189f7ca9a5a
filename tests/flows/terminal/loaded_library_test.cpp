// The terminal library loaded at run time (ZTINGENICO_TERMINAL_LIBRARY): the refusals, the
// operations reaching the library by their names with their arguments, and our own layer as a
// loaded library driving the PIN pad simulator. The card sales and the card read run through
// the loaded library as well (tests/terminal_library/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pinpad_simulator.h"
#include "platform/platform.h"
#include "record/call_gate.h"
#include "record/property_slots.h"
#include "support/heap_result.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/link_library.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt::test {
namespace {

constexpr char kSetting[] = "ZTINGENICO_TERMINAL_LIBRARY";
constexpr long kQuietDeviceCode = 5555;

// The recording library's own functions (tests/terminal_library/recording_library.c), reached
// through a handle of our own; the library under test is the same loaded file.
class RecordingLibrary {
 public:
  explicit RecordingLibrary(const char* path) {
    std::string error;
    handle_ = platform::OpenLibrary(path, &error);
    EXPECT_NE(handle_, nullptr) << error;
    if (!handle_) return;
    recorded_ = reinterpret_cast<const char* (*)()>(platform::LibrarySymbol(handle_, "ZtRecorded"));
    forget_ = reinterpret_cast<void (*)()>(platform::LibrarySymbol(handle_, "ZtForget"));
    answer_ = reinterpret_cast<void (*)(const char*, int32_t)>(
        platform::LibrarySymbol(handle_, "ZtAnswer"));
    connection_ = reinterpret_cast<void (*)(unsigned char*)>(
        platform::LibrarySymbol(handle_, "ZtRecordedConnection"));
  }
  ~RecordingLibrary() { platform::CloseLibrary(handle_); }
  bool Ready() const { return recorded_ && forget_ && answer_ && connection_; }
  std::string Recorded() const { return recorded_(); }
  void Forget() { forget_(); }
  void Answer(const char* operation, int32_t status) { answer_(operation, status); }
  std::string Connection() const {
    unsigned char bytes[sizeof(RbaCommSettings)];
    connection_(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }

 private:
  void* handle_ = nullptr;
  const char* (*recorded_)() = nullptr;
  void (*forget_)() = nullptr;
  void (*answer_)(const char*, int32_t) = nullptr;
  void (*connection_)(unsigned char*) = nullptr;
};

// Lines of the trace that name the terminal library.
std::vector<std::string> LibraryTraceLines(const ScopedWorkDir& dir) {
  std::vector<std::string> lines;
  const std::string trace = dir.ReadAll("Logs");
  std::size_t start = 0;
  for (std::size_t end; (end = trace.find('\r', start)) != std::string::npos; start = end + 1) {
    const std::string line = trace.substr(start, end - start);
    if (line.find("TERMINAL LIBRARY") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(LoadedTerminalLibrary, RefusedLibraryFailsInitialisationWithOneTraceLine) {
  // Kept open here, so the test can see that the refused library was never called.
  RecordingLibrary incomplete(ZT_INCOMPLETE_LIBRARY_PATH);
  ASSERT_TRUE(incomplete.Ready());
  incomplete.Forget();
  const std::string missingFile = "/nonexistent/libzt-no-such-terminal.so";
  const struct {
    std::string library;
    std::string reason;
  } rows[] = {
      {missingFile, "TERMINAL LIBRARY: " + missingFile + " cannot be opened: "},
      {ZT_INCOMPLETE_LIBRARY_PATH,
       "TERMINAL LIBRARY: " ZT_INCOMPLETE_LIBRARY_PATH " lacks RBA_SDK_GetTagParam"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library);
    ScopedWorkDir dir;
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    {
      ScopedSetting library(kSetting, row.library);
      EXPECT_EQ(-1, funcs.Ingenico_Initialize(kQuietDeviceCode, ""));
      const std::vector<std::string> lines = LibraryTraceLines(dir);
      ASSERT_EQ(1u, lines.size());
      EXPECT_NE(std::string::npos, lines[0].find(row.reason)) << lines[0];
      // Nothing stays in use: a command reaches no PIN pad.
      EXPECT_NE(0, funcs.Ingenico_CONNECT(1, "127.0.0.1"));
      EXPECT_NE(0, funcs.Ingenico_ONLINE());
      // The host hears of it as a failed initialisation.
      const std::string result = TakeResult(funcs.Ingenico_ProcessCardRead(""));
      EXPECT_EQ("700", TagValue(result, "ERRORCODE")) << result;
    }
    // Without the setting the built-in layer is chosen again.
    ScopedSetting builtIn(kSetting, std::nullopt);
    EXPECT_EQ(0, funcs.Ingenico_Initialize(kQuietDeviceCode, ""));
  }
  EXPECT_EQ("", incomplete.Recorded()) << "a library lacking a name is never half bound";
}

class RecordingLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Ready());
    // The library stays loaded from one test to the next, and so does what it was told.
    library_.Forget();
  }
  void TearDown() override {
    // Back to the built-in layer, shutting the recording library down.
    ScopedSetting builtIn(kSetting, std::nullopt);
    funcs_.Ingenico_Initialize(kQuietDeviceCode, "");
  }

  RecordingLibrary library_{ZT_RECORDING_LIBRARY_PATH};
  ScopedSetting setting_{kSetting, std::string(ZT_RECORDING_LIBRARY_PATH)};
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs_;
};

TEST_F(RecordingLibraryTest, InitialisationCallsTheOperationsInTheirOrder) {
  const std::string logging =
      "RBA_SDK_SetDefaultLogLevel 3\n"
      "RBA_SDK_SetModuleLogLevel DataManager 2\n"
      "RBA_SDK_SetTraceOutputFormatOption 7\n"
      "RBA_SDK_SetLogCallBack function\n"
      "RBA_SDK_Initialize\n";
  const std::string registration =
      "RBA_SDK_SetCommTimeouts 1500 1500 1500\n"
      "RBA_SDK_SetMessageCallBack function\n";
  const struct {
    const char* failing;
    int32_t status;
    long expected;
    std::string calls;
  } rows[] = {
      {"", 0, 0,
       logging + registration +
           "RBA_SDK_SetNotifyRbaConnected function\n"
           "RBA_SDK_SetNotifyRbaDisconnected function\n"},
      {"RBA_SDK_Initialize", -7, -1, logging + "RBA_SDK_Shutdown\n"},
      {"RBA_SDK_SetMessageCallBack", -3, -3, logging + registration + "RBA_SDK_Shutdown\n"},
      {"RBA_SDK_SetMessageCallBack", 5, 5,
       logging + registration +
           "RBA_SDK_SetNotifyRbaConnected function\n"
           "RBA_SDK_SetNotifyRbaDisconnected function\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failing);
    library_.Forget();
    library_.Answer(row.failing, row.status);
    EXPECT_EQ(row.expected, funcs_.Ingenico_Initialize(kQuietDeviceCode, ""));
    EXPECT_EQ(row.calls, library_.Recorded());
  }
}

TEST_F(RecordingLibraryTest, EveryOperationReachesItsNameWithItsArguments) {
  ASSERT_EQ(0, funcs_.Ingenico_Initialize(kQuietDeviceCode, ""));
  char buffer[16] = {};
  int32_t length = sizeof buffer;
  const struct {
    std::function<int32_t()> call;
    const char* line;
  } rows[] = {
      {[] { return RBA_SDK_SetDefaultLogLevel(4); }, "RBA_SDK_SetDefaultLogLevel 4"},
      {[] { return RBA_SDK_SetModuleLogLevel("Module", 5); }, "RBA_SDK_SetModuleLogLevel Module 5"},
      {[] { return RBA_SDK_SetTraceOutputFormatOption(6); },
       "RBA_SDK_SetTraceOutputFormatOption 6"},
      {[] { return RBA_SDK_SetLogCallBack(nullptr); }, "RBA_SDK_SetLogCallBack none"},
      {[] { return RBA_SDK_Initialize(); }, "RBA_SDK_Initialize"},
      {[] { return RBA_SDK_SetCommTimeouts({1, 2, 3}); }, "RBA_SDK_SetCommTimeouts 1 2 3"},
      {[] { return RBA_SDK_SetMessageCallBack(nullptr); }, "RBA_SDK_SetMessageCallBack none"},
      {[] { return RBA_SDK_SetNotifyRbaConnected(nullptr); },
       "RBA_SDK_SetNotifyRbaConnected none"},
      {[] { return RBA_SDK_SetNotifyRbaDisconnected(nullptr); },
       "RBA_SDK_SetNotifyRbaDisconnected none"},
      {[] { return RBA_SDK_Connect(RbaCommSettings{}); }, "RBA_SDK_Connect"},
      {[] { return RBA_SDK_Disconnect(); }, "RBA_SDK_Disconnect"},
      {[] { return RBA_SDK_SetParam(13, "1234", 4); }, "RBA_SDK_SetParam 13 1234"},
      {[] { return RBA_SDK_AddParam(24, "ab", 2); }, "RBA_SDK_AddParam 24 ab"},
      {[] { return RBA_SDK_ResetParam(-1); }, "RBA_SDK_ResetParam -1"},
      {[] { return RBA_SDK_ProcessMessage(13); }, "RBA_SDK_ProcessMessage 13"},
      {[] { return RBA_SDK_GetParamLen(210); }, "RBA_SDK_GetParamLen 210"},
      {[&] { return RBA_SDK_GetParam(211, buffer, &length); }, "RBA_SDK_GetParam 211 16"},
      {[] { return RBA_SDK_AddTagParam(116, 0x8A, "00", 2); }, "RBA_SDK_AddTagParam 116 8a 00"},
      {[] { return RBA_SDK_GetTagParamLen(114); }, "RBA_SDK_GetTagParamLen 114"},
      {[&] { return RBA_SDK_GetTagParam(115, buffer, &length); }, "RBA_SDK_GetTagParam 115 16"},
      {[] { return RBA_SDK_Shutdown(); }, "RBA_SDK_Shutdown"},
  };
  for (const auto& row : rows) {
    library_.Forget();
    library_.Answer("RBA_SDK_SetParam", -55);  // a status passes through unchanged
    const int32_t status = row.call();
    EXPECT_EQ(std::string(row.line) + "\n", library_.Recorded());
    EXPECT_EQ(std::strcmp(row.line, "RBA_SDK_SetParam 13 1234") == 0 ? -55 : 0, status) << row.line;
  }
}

TEST_F(RecordingLibraryTest, ConnectionRecordArrivesByteForByte) {
  ASSERT_EQ(0, funcs_.Ingenico_Initialize(kQuietDeviceCode, ""));
  const struct {
    long kind;
    const char* text;
  } rows[] = {{0, "COM5"}, {1, "192.168.10.200"}, {2, "BLUETOOTH"}};
  for (const auto& row : rows) {
    library_.Forget();
    library_.Answer("RBA_SDK_Connect", kRbaAlreadyConnected);
    EXPECT_EQ(kRbaAlreadyConnected, funcs_.Ingenico_CONNECT(row.kind, row.text)) << row.text;
    RbaCommSettings expected;
    ASSERT_TRUE(BuildConnectionRecord(row.kind, row.text, &expected));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&expected), sizeof expected),
              library_.Connection())
        << row.text;
  }
}

// The end of an on-demand call reaches a loaded library whatever the call did: the library keeps
// its connection state to itself.
TEST_F(RecordingLibraryTest, OnDemandCallEndsThroughTheLoadedLibrary) {
  ASSERT_EQ(0, funcs_.Ingenico_Initialize(kQuietDeviceCode, ""));
  library_.Forget();
  ScopedWorkDir dir;
  const std::string result = TakeResult(funcs_.Ingenico_ProcessOnDemand(
      "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>1.00</AMOUNT>"));
  EXPECT_EQ("INVALID URL", TagValue(result, "ERRORMESSAGE")) << result;
  AwaitClosingSteps();  // the call's end runs behind its result
  const std::string calls = library_.Recorded();
  std::string end;
  for (const char* variable : {"000111", "000112", "000113", "000114"}) {
    end += "RBA_SDK_SetParam " + std::to_string(kP28ReqResponseType) + " 9\n";
    end += "RBA_SDK_SetParam " + std::to_string(kP28ReqVariableId) + " " + variable + "\n";
    end += "RBA_SDK_SetParam " + std::to_string(kP28ReqVariableData) + "     \n";
    end += "RBA_SDK_ProcessMessage " + std::to_string(kMsgSetVariable) + "\n";
  }
  end += "RBA_SDK_Disconnect\n";
  ASSERT_GE(calls.size(), end.size()) << calls;
  EXPECT_EQ(end, calls.substr(calls.size() - end.size())) << calls;
}

// A library with one request store and one answer for every thread: the connect notification
// asks for variable 252 from the library's thread while the host reads a variable of its own.
TEST(LoadedTerminalLibrary, OneStoreForAllThreadsStillGivesEachExchangeItsAnswer) {
  constexpr int kRuns = 40;
  std::string error;
  void* handle = platform::OpenLibrary(ZT_SHARED_STORE_LIBRARY_PATH, &error);
  ASSERT_NE(handle, nullptr) << error;
  const auto setVariable = reinterpret_cast<void (*)(const char*, const char*)>(
      platform::LibrarySymbol(handle, "ZtSetVariable"));
  ASSERT_NE(setVariable, nullptr);
  setVariable("252", "connect-variable");
  setVariable("000201", "957");
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  {
    ScopedSetting library(kSetting, std::string(ZT_SHARED_STORE_LIBRARY_PATH));
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      ASSERT_EQ(0, funcs.Ingenico_Initialize(kQuietDeviceCode, ""));
      ASSERT_EQ(0, funcs.Ingenico_CONNECT(1, "127.0.0.1"));
      EXPECT_EQ(0, funcs.Ingenico_GETVARIABLE("000201"));
      const std::string slot = funcs.GetIngenicoProperty(kMsgGetVariable);
      EXPECT_EQ("000201", TagValue(slot, "P29_RES_VARIABLE_ID")) << slot;
      EXPECT_EQ("957", TagValue(slot, "P29_RES_VARIABLE_DATA")) << slot;
      funcs.Ingenico_DISCONNECT();
    }
  }
  ScopedSetting builtIn(kSetting, std::nullopt);
  EXPECT_EQ(0, funcs.Ingenico_Initialize(kQuietDeviceCode, ""));
  platform::CloseLibrary(handle);
}

// Our own layer, built as the shared library zt-terminal-link, against the PIN pad simulator.
TEST(LoadedTerminalLibrary, OurOwnLayerAsALibraryDrivesThePinPad) {
  sim::PinpadOptions options;
  options.port = 0;
  sim::PinpadSimulator sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  ScopedSetting port("ZTINGENICO_TERMINAL_PORT", std::to_string(sim.port()));
  ScopedSetting library(kSetting, std::string(ZT_TERMINAL_LINK_PATH));
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  ASSERT_EQ(0, funcs.Ingenico_Initialize(kQuietDeviceCode, ""));
  ASSERT_EQ(0, funcs.Ingenico_CONNECT(1, "127.0.0.1"));
  // The built-in layer of this process is not the one in use: it was never initialised.
  RbaCommSettings record;
  ASSERT_TRUE(BuildConnectionRecord(1, "127.0.0.1", &record));
  EXPECT_EQ(kRbaNotInitialized, link_library::Operations().RBA_SDK_Connect(record));

  // An answer given at once, read back through the library.
  EXPECT_EQ(0, funcs.Ingenico_SETVARIABLE("000201", "957"));
  EXPECT_EQ(0, funcs.Ingenico_GETVARIABLE("000201"));
  EXPECT_EQ("957", TagValue(funcs.GetIngenicoProperty(kMsgGetVariable), "P29_RES_VARIABLE_DATA"));
  // An answer delivered through the message callback on the library's thread.
  EXPECT_EQ(0, funcs.Ingenico_OFFLINE());
  EXPECT_EQ(0, funcs.Ingenico_CARDREAD("Please swipe or insert card", false));
  const std::string card = propertySlots().Poll(kMsgCardRead, 500, 800);
  EXPECT_FALSE(TagValue(card, "P23_RES_TRACK2").empty()) << "no track 2 in the card read answer";
  EXPECT_EQ(0, funcs.Ingenico_DISCONNECT());
  sim.Stop();
  ScopedSetting builtIn(kSetting, std::nullopt);
  EXPECT_EQ(0, funcs.Ingenico_Initialize(kQuietDeviceCode, ""));
}

}  // namespace
}  // namespace zt::test
