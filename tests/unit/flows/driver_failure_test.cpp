// The on-demand driver's refusals and failure path, against the gateway simulator in-process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway_simulator.h"
#include "record/call_gate.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"
#include "terminal_library/link_library.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

// Sends one request through the exported entry point. The returned block belongs to the caller and
// is freed with delete[]. AwaitClosingSteps holds the return until the failure's later display and
// trace writes are done, so reads of Logs and Receipts see them.
std::string ProcessOnDemand(const std::string& parameters) {
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  char* block = funcs.Ingenico_ProcessOnDemand(parameters.c_str());
  std::string result(block);
  delete[] block;
  AwaitClosingSteps();  // the failure's display and its trace lines come behind the result
  return result;
}

std::string Code(const std::string& result) { return TagValue(result, "ERRORCODE"); }

// Builds the exact error result. Tests compare whole strings, so any extra tag in the driver's
// answer fails the test.
std::string ErrorText(int code, const std::string& message) {
  return "<RESULT>ERROR</RESULT><ERRORCODE>" + std::to_string(code) + "</ERRORCODE><ERRORMESSAGE>" +
         message + "</ERRORMESSAGE>";
}

// Fixed credentials shared by every tag-form request here, so only the body differs between cases.
const char kCredentials[] =
    "<ZTCLIENTID>demo-client</ZTCLIENTID><ZTKEY>demo-key</ZTKEY><ZTUSER>demo-user</ZTUSER>"
    "<ZTPASS>demo-pass</ZTPASS>";

// The ZTTYPE tag at the front makes the driver take the tag form.
std::string Tags(const std::string& body) {
  return std::string("<ZTTYPE>XML</ZTTYPE>") + kCredentials + body;
}

// Each test gets its own simulator and scratch work directory. The local URL setting points at the
// simulator, so URL code 2 in a request reaches it.
class OnDemandDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::GatewayOptions options;
    // Port 0 lets the system choose a free port; the real one is read back through port() below.
    options.port = 0;
    gateway_ = std::make_unique<sim::GatewaySimulator>(options);
    std::string error;
    ASSERT_TRUE(gateway_->Start(&error)) << error;
    localUrl_ = std::make_unique<test::ScopedSetting>(
        "ZTINGENICO_LOCAL_URL",
        "http://127.0.0.1:" + std::to_string(gateway_->port()) + "/API/ztapi.aspx");
  }
  void TearDown() override {
    // The setting is restored before the simulator stops, the reverse of the order SetUp built
    // them.
    localUrl_.reset();
    gateway_->Stop();
  }

  test::ScopedWorkDir dir_;
  std::unique_ptr<sim::GatewaySimulator> gateway_;
  std::unique_ptr<test::ScopedSetting> localUrl_;
};

// Every refusal is decided before anything is sent. Parameter refusals end as 739, and PIN pad
// connect failures end as 701 with the terminal library's status number in the message.
TEST_F(OnDemandDriver, RefusalsSendNothing) {
  struct Case {
    std::string parameters, expected, why;
  } cases[] = {
      {"VOID|COM9|c|k|u|p|1.00|2|120||INV", ErrorText(739, "MISSING UID"),
       "void without its unique id"},
      {"REFUND|COM9|c|k|u|p|1.00|2|120", ErrorText(739, "MISSING UNKNOWN TRANSACTION TYPE"),
       "a type outside the positional list with empty fields"},
      {Tags("<TRANSTYPE>REFUND</TRANSTYPE><URL>2</URL><AMOUNT>12,50</AMOUNT>"),
       ErrorText(739, "INVALID AMOUNT"), "an amount that is none is never charged"},
      {Tags("<TRANSTYPE>REFUND</TRANSTYPE><URL>gw.example:8080</URL><AMOUNT>1</AMOUNT>"),
       ErrorText(739, "INVALID URL"), "a host label that would change the host or port"},
      {Tags("<TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>1</AMOUNT>"), ErrorText(739, "INVALID URL"),
       "no endpoint at all"},
      {"SALE|COM9|c|k|u|p|12.5|2|120|0|0|60|0",
       ErrorText(701, "CONNECT ERROR: " + std::to_string(kRbaConnectFailed)),
       "a card-present type whose serial PIN pad cannot be opened"},
      {Tags("<TRANSTYPE>STORETOKEN</TRANSTYPE><URL>2</URL>"),
       ErrorText(701, "CONNECT ERROR: " + std::to_string(kRbaBadParameter)),
       "any type without a row of its own needs the card; no address to connect to"},
  };
  // The exchange list is never cleared between cases, so one stray send also fails every later
  // case.
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessOnDemand(c.parameters), c.expected) << c.why;
    EXPECT_TRUE(gateway_->Exchanges().empty()) << c.why;
  }
}

// Each search starts one past the previous match, so the lines must appear in this order, though
// other lines may sit between them.
TEST_F(OnDemandDriver, FailurePathIsTraced) {
  ProcessOnDemand("VOID|COM9|c|k|u|p|1.00|2|120||INV");
  const std::string log = dir_.ReadAll("Logs");
  const char* const expected[] = {
      "[ZTINGENICO] START PASSING PARMS\r",
      "[ZTINGENICO] OLD PARMS RECONGNIZED\r",
      "[ZTINGENICO] MISSING UID 0\r",
      "[ZTINGENICO] <RESULT>ERROR</RESULT><ERRORCODE>739</ERRORCODE>"
      "<ERRORMESSAGE>MISSING UID</ERRORMESSAGE>\r",
      // No PIN pad is connected: the offline command fails with a negative status.
      "[ZTINGENICO] Offline after display error msg: -",
  };
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found + 1;
  }
  // The dispatch step's trace line must be absent, proving the refusal stopped the request before
  // dispatch.
  EXPECT_EQ(log.find("AYALYZE TRANSCATION TYPE"), std::string::npos)
      << "a refused string is never dispatched";
}

// An amount of 1.2.3 is refused. Because RECEIPT is 1, a receipt is still written, naming the type
// on its own line and giving the result DECLINED.
TEST_F(OnDemandDriver, FailureWritesTheWantedReceipt) {
  ProcessOnDemand(
      Tags("<TRANSTYPE>REFUND</TRANSTYPE><RECEIPT>1</RECEIPT><URL>2</URL>"
           "<AMOUNT>1.2.3</AMOUNT>"));
  const std::string receipt = dir_.ReadAll("Receipts");
  EXPECT_NE(receipt.find("\nREFUND\n"), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("\nResult: DECLINED\n"), std::string::npos) << receipt;
}

// A request that moves no money is not reversed when its answer is lost: 745 alone.
TEST_F(OnDemandDriver, GatewayFailureBecomesErrorResult) {
  // Three simulator outcomes: no answer, a dropped connection and an empty body. Each must end as
  // 745 after exactly one exchange. Clearing the exchanges first makes the count apply to each
  // outcome alone.
  for (const char* outcome : {"no-response", "drop", "empty"}) {
    gateway_->ClearExchanges();
    std::string error;
    // The scenario rule applies to requests of type CLOSE, the type sent below.
    ASSERT_TRUE(gateway_->LoadScenarioJson(
        std::string(R"({"rules":[{"type":"CLOSE","outcome":")") + outcome + R"("}]})", &error))
        << error;
    const std::string result = ProcessOnDemand(Tags("<TRANSTYPE>CLOSE</TRANSTYPE><URL>2</URL>"));
    EXPECT_EQ(result, ErrorText(745, "SVR NO RESPONSE")) << outcome;
    EXPECT_EQ(gateway_->Exchanges().size(), 1u) << outcome;
  }
}

// Trace lines that copy the host's values keep 256 bytes of them: 10 MB of input is no 10 MB
// of trace.
TEST_F(OnDemandDriver, TraceCopiesOfHostInputAreCut) {
  // A 10 MiB CONNECTTO makes SALE fail its connect with 701. The trace line copying the value
  // keeps 256 characters followed by "...", no run of 257 appears anywhere, and the whole log
  // stays under 64 KiB.
  const std::string huge(10 * 1024 * 1024, 'A');
  const std::string result = ProcessOnDemand(
      Tags("<TRANSTYPE>SALE</TRANSTYPE><URL>2</URL><AMOUNT>1.00</AMOUNT><CONNECTTO>" + huge +
           "</CONNECTTO>"));
  EXPECT_EQ(Code(result), "701") << result.substr(0, 200);
  const std::string log = dir_.ReadAll("Logs");
  EXPECT_NE(log.find("[ZTINGENICO] " + std::string(256, 'A') + "...\r"), std::string::npos);
  EXPECT_EQ(log.find(std::string(257, 'A')), std::string::npos);
  EXPECT_LT(log.size(), 64u * 1024u);
}

// The first request has no ZTTRACE and is sent with a generated 17-character one. The second keeps
// the given T-42 unchanged. Exchanges are listed in send order.
TEST_F(OnDemandDriver, TraceNumberGeneratedOnlyWhenMissing) {
  ProcessOnDemand(Tags("<TRANSTYPE>BATCHINQUIRY</TRANSTYPE><URL>2</URL>"));
  ProcessOnDemand(Tags("<TRANSTYPE>BATCHINQUIRY</TRANSTYPE><URL>2</URL><ZTTRACE>T-42</ZTTRACE>"));
  const auto exchanges = gateway_->Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(TagValue(exchanges[0].request, "ZTTRACE").size(), 17u) << exchanges[0].request;
  EXPECT_EQ(TagValue(exchanges[1].request, "ZTTRACE"), "T-42") << exchanges[1].request;
}

}  // namespace
}  // namespace zt
