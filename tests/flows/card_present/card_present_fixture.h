// The card-present test fixture: the library against the PIN pad simulator and the gateway
// simulator, both started in-process on free ports, with a fresh working directory for the
// trace log and the receipts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway_simulator.h"
#include "pinpad_simulator.h"
#include "support/heap_result.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"
#include "terminal/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace test_card_present {

using test::ScopedSetting;

// A sale in the tag format; `extra` adds or overrides keys.
inline std::string SaleParameters(const std::string& amount, const std::string& extra = "",
                                  const std::string& type = "SALE") {
  return "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>" + type +
         "</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO><ZTCLIENTID>client</ZTCLIENTID>"
         "<ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>secret</ZTPASS><AMOUNT>" +
         amount + "</AMOUNT><URL>2</URL><ENTRYTIMEOUT>30</ENTRYTIMEOUT><RECEIPT>1</RECEIPT>" +
         extra;
}

class CardPresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::PinpadOptions pinpadOptions;
    pinpadOptions.port = 0;
    pinpadOptions.journalPath = (test::ArtifactDir() / (TestName() + "-pinpad.jsonl")).string();
    pinpad_ = std::make_unique<sim::PinpadSimulator>(pinpadOptions);
    std::string error;
    ASSERT_TRUE(pinpad_->Start(&error)) << error;

    sim::GatewayOptions gatewayOptions;
    gatewayOptions.port = 0;
    gatewayOptions.journalPath = (test::ArtifactDir() / (TestName() + "-gateway.jsonl")).string();
    gateway_ = std::make_unique<sim::GatewaySimulator>(gatewayOptions);
    ASSERT_TRUE(gateway_->Start(&error)) << error;

    terminalPort_ = std::make_unique<ScopedSetting>("ZTINGENICO_TERMINAL_PORT",
                                                    std::to_string(pinpad_->port()));
    localUrl_ = std::make_unique<ScopedSetting>(
        "ZTINGENICO_LOCAL_URL",
        "http://127.0.0.1:" + std::to_string(gateway_->port()) + "/API/ztapi.aspx");
  }

  void TearDown() override {
    pinpad_->Stop();
    gateway_->Stop();
  }

  static std::string TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  void UseCard(const std::string& scenarioJson) {
    std::string error;
    ASSERT_TRUE(pinpad_->LoadScenarioJson(scenarioJson, &error)) << error;
  }
  void UseBuiltIn(const std::string& name) {
    std::string error;
    ASSERT_TRUE(pinpad_->LoadScenario(name, &error)) << error;
  }
  void UseGatewayRules(const std::string& json) {
    std::string error;
    ASSERT_TRUE(gateway_->LoadScenarioJson(json, &error)) << error;
  }

  std::string Run(const std::string& parameters) {
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    return test::TakeResult(funcs.Ingenico_ProcessOnDemand(parameters.c_str()));
  }

  // Requests the gateway received of a transaction type ("SALE", "VOID" ...).
  std::vector<std::string> GatewayRequests(const std::string& type) const {
    std::vector<std::string> out;
    for (const auto& e : gateway_->Exchanges())
      if (TagValue(e.request, "ZTTRANSACTIONTYPE") == type) out.push_back(e.request);
    return out;
  }

  // Texts the PIN pad showed with message 24.
  std::vector<std::string> Displayed() const {
    std::vector<std::string> out;
    for (const auto& m : pinpad_->Received())
      if (m.number == kMsgForm)
        for (const auto& p : m.params)
          if (p.id == kP24ReqElementValue) out.push_back(p.value);
    return out;
  }

  int Count(int message) const {
    int n = 0;
    for (const auto& m : pinpad_->Received()) n += m.number == message;
    return n;
  }

  test::ScopedWorkDir workDir_;
  std::unique_ptr<sim::PinpadSimulator> pinpad_;
  std::unique_ptr<sim::GatewaySimulator> gateway_;
  std::unique_ptr<ScopedSetting> terminalPort_, localUrl_;
};

inline std::string Code(const std::string& result) { return TagValue(result, "ERRORCODE"); }
inline std::string Message(const std::string& result) { return TagValue(result, "ERRORMESSAGE"); }

}  // namespace test_card_present
}  // namespace zt
