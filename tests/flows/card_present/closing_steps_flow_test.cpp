// The PIN pad's closing steps run behind the result: the pad sees the same messages in the same
// order as when they run inside the call (ZTINGENICO_CLOSE_BEFORE_RETURN=1), also when the next
// call follows at once; what needs the pad next waits for them, what does not goes ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "flows/card_present/card_present_fixture.h"
#include "record/call_gate.h"
#include "support/heap_result.h"
#include "support/scoped_setting.h"
#include "terminal_library/message_catalogue.h"
#include "ztIngenico.h"

namespace zt {
namespace test_card_present {
namespace {

using ClosingStepsBehindTheResult = CardPresentTest;

constexpr auto kWait = std::chrono::seconds(30);

std::string CallOnDemand(const std::string& parameters) {
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  return test::TakeResult(funcs.Ingenico_ProcessOnDemand(parameters.c_str()));
}

// What the PIN pad received, one line per message: its number, with the values of the
// messages that show or end something (EMV messages carry the gateway's fresh values). The
// variable read that the link's own thread sends when it connects is left out: that thread
// picks its moment among the flow's first messages.
std::vector<std::string> Shapes(const std::vector<wire::Message>& received) {
  std::vector<std::string> out;
  for (const wire::Message& m : received) {
    if (m.number == kMsgGetVariable) continue;
    std::string line = std::to_string(m.number);
    if (m.number == kMsgForm || m.number == kMsgSetVariable || m.number == kMsgOffline ||
        m.number == kMsgAmount)
      for (const auto& p : m.params) line += " " + std::to_string(p.id) + "=" + p.value;
    out.push_back(line);
  }
  return out;
}

TEST_F(ClosingStepsBehindTheResult, PinPadSeesTheSameMessagesAsWithTheStepsInsideTheCall) {
  struct Case {
    const char* scenario;  // built-in name, or JSON
    const char* extra;
    const char* why;
  };
  const Case cases[] = {
      {"visa-swipe", "", "swipe: status hold, offline twice"},
      {"keyed", "<ALLOWZIP>1</ALLOWZIP>", "keyed with ZIP"},
      {"debit-swipe", "<ISDEBIT>1</ISDEBIT>", "debit with PIN"},
      {"chip", "", "contact chip: offline after the EMV dialogue"},
      {"contactless", "", "contactless"},
      {"quickchip", "", "Quick Chip: status hold after the gateway"},
      {R"({"faults":{"cancel":{"cardRead":"2"}}})", "", "an error result: its display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> seen[2];
    std::vector<std::string> results[2];
    const std::optional<std::string> settings[2] = {std::nullopt, "1"};
    for (int i = 0; i < 2; ++i) {
      test::ScopedSetting setting(kCloseBeforeReturnSetting, settings[i]);
      if (c.scenario[0] == '{')
        UseScenario(c.scenario);
      else
        UseBuiltIn(c.scenario);
      pinpad_->ClearReceived();
      // Two calls back to back: the second starts while the first one's steps may still run.
      results[i].push_back(CallOnDemand(SaleParameters("12.50", c.extra)));
      results[i].push_back(CallOnDemand(SaleParameters("12.50", c.extra)));
      AwaitClosingSteps();
      seen[i] = Shapes(pinpad_->Received());
    }
    EXPECT_EQ(TagValue(results[0][0], "RESULT"), TagValue(results[1][0], "RESULT"))
        << results[0][0] << "\n" << results[1][0];
    EXPECT_EQ(Code(results[0][1]), Code(results[1][1])) << "the second call is served, not refused";
    EXPECT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[0], seen[1]);
  }
}

TEST_F(ClosingStepsBehindTheResult, WhatNeedsThePinPadWaitsForThemTheRestDoesNot) {
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  struct Case {
    const char* why;
    bool waits;
    std::function<std::string()> call;
  };
  const Case cases[] = {
      {"a REFUND", false,
       [] { return CallOnDemand(SaleParameters("5.00", "", "REFUND")); }},
      {"a host's own post", false,
       [&funcs] { return test::TakeResult(funcs.POSTZTAPI("<x/>", "LOCAL", 5)); }},
      {"a sale", true, [] { return CallOnDemand(SaleParameters("5.00")); }},
      {"a custom command", true,
       [&funcs] { return test::TakeResult(funcs.Ingenico_ZtCustom("GETINFO|127.0.0.1")); }},
      {"a terminal member", true,
       [&funcs] { return std::to_string(funcs.Ingenico_DISPMSG("from the host", 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    pinpad_->ClearReceived();
    // An earlier call's closing steps, held until the test lets them end.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stepsEnded{false};
    RunClosingSteps({[released, &stepsEnded] {
      released.wait();
      stepsEnded = true;
    }});
    std::future<std::string> call = std::async(std::launch::async, c.call);
    if (c.waits) {
      // A call that does not wait would reach the PIN pad and end meanwhile.
      EXPECT_EQ(call.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
      EXPECT_TRUE(pinpad_->Received().empty()) << "nothing reached the PIN pad under the steps";
    } else {
      ASSERT_EQ(call.wait_for(kWait), std::future_status::ready) << "it ended under the steps";
      EXPECT_FALSE(stepsEnded.load());
    }
    release.set_value();
    ASSERT_EQ(call.wait_for(kWait), std::future_status::ready);
    const std::string result = call.get();
    EXPECT_NE(Code(result), "748") << result;
    AwaitClosingSteps();
  }
}

}  // namespace
}  // namespace test_card_present
}  // namespace zt
