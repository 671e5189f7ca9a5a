// The flow-test fixture: the library against the PIN pad simulator and the gateway simulator,
// both started in-process (the PIN pad on a free TCP port, or on a pseudo-terminal for the
// serial link), with a fresh working directory for the trace log and the receipts. The library
// finds the PIN pad through ZTINGENICO_TERMINAL_PORT and the gateway through
// ZTINGENICO_LOCAL_URL (URL code 2).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gateway/gateway_client.h"
#include "gateway_simulator.h"
#include "pinpad_simulator.h"
#include "support/pseudo_terminal.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"

namespace zt {
namespace test {

class SimulatorsTest : public ::testing::Test {
 protected:
  // `servePty`: the PIN pad simulator serves a pseudo-terminal instead of TCP.
  // `interactive`: the test plays the customer through pinpad_->Act() instead of a scenario.
  explicit SimulatorsTest(bool servePty = false, bool interactive = false)
      : servePty_(servePty), interactive_(interactive) {}

  void SetUp() override {
    if (servePty_) ZT_SKIP_WITHOUT_PSEUDO_TERMINALS();
    sim::PinpadOptions pinpadOptions;
    pinpadOptions.port = 0;
    pinpadOptions.pty = servePty_;
    pinpadOptions.interactive = interactive_;
    pinpadOptions.journalPath = (ArtifactDir() / (TestName() + "-pinpad.jsonl")).string();
    pinpad_ = std::make_unique<sim::PinpadSimulator>(pinpadOptions);
    std::string error;
    ASSERT_TRUE(pinpad_->Start(&error)) << error;

    sim::GatewayOptions gatewayOptions;
    gatewayOptions.port = 0;
    gatewayOptions.journalPath = (ArtifactDir() / (TestName() + "-gateway.jsonl")).string();
    gateway_ = std::make_unique<sim::GatewaySimulator>(gatewayOptions);
    ASSERT_TRUE(gateway_->Start(&error)) << error;

    if (!servePty_)
      terminalPort_ = std::make_unique<ScopedSetting>("ZTINGENICO_TERMINAL_PORT",
                                                      std::to_string(pinpad_->port()));
    localUrl_ = std::make_unique<ScopedSetting>(
        "ZTINGENICO_LOCAL_URL",
        "http://127.0.0.1:" + std::to_string(gateway_->port()) + "/API/ztapi.aspx");
  }

  // Also runs when SetUp failed or skipped half way.
  void TearDown() override {
    if (pinpad_) pinpad_->Stop();
    if (gateway_) gateway_->Stop();
    // Reversals a test left unanswered are not sent by the next test's first call.
    ForgetPendingReversals();
  }

  static std::string TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The customer's card and answers: a JSON scenario, or a built-in one by name.
  void UseScenario(const std::string& json) {
    std::string error;
    ASSERT_TRUE(pinpad_->LoadScenarioJson(json, &error)) << error;
  }
  void UseBuiltIn(const std::string& name) {
    std::string error;
    ASSERT_TRUE(pinpad_->LoadScenario(name, &error)) << error;
  }
  void UseGatewayRules(const std::string& json) {
    std::string error;
    ASSERT_TRUE(gateway_->LoadScenarioJson(json, &error)) << error;
  }

  // Messages of one number the PIN pad received, in order.
  std::vector<wire::Message> Sent(int number) const {
    std::vector<wire::Message> out;
    for (const auto& m : pinpad_->Received())
      if (m.number == number) out.push_back(m);
    return out;
  }
  int Count(int number) const { return static_cast<int>(Sent(number).size()); }

  // Texts the PIN pad showed with message 24, in order.
  std::vector<std::string> Displayed() const {
    std::vector<std::string> out;
    for (const auto& m : Sent(kMsgForm))
      for (const auto& p : m.params)
        if (p.id == kP24ReqElementValue) out.push_back(p.value);
    return out;
  }
  bool WasShown(const std::string& text) const {
    const auto shown = Displayed();
    return std::find(shown.begin(), shown.end(), text) != shown.end();
  }

  ScopedWorkDir workDir_;
  std::unique_ptr<sim::PinpadSimulator> pinpad_;
  std::unique_ptr<sim::GatewaySimulator> gateway_;

 private:
  bool servePty_;
  bool interactive_;
  std::unique_ptr<ScopedSetting> terminalPort_, localUrl_;
};

// Code and message of an error result.
inline std::string Code(const std::string& result) { return TagValue(result, "ERRORCODE"); }
inline std::string Message(const std::string& result) { return TagValue(result, "ERRORMESSAGE"); }

}  // namespace test
}  // namespace zt
