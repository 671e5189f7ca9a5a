// A command that reads an answer the terminal gives at once gets the answer to its own request,
// also while the connect notification asks for variable 252 from the terminal library's thread
// at the same moment.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pinpad_simulator.h"
#include "record/property_slots.h"
#include "support/scoped_setting.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt::test {
namespace {

// Requests for variable `id` the terminal has received.
int VariableReads(const sim::PinpadSimulator& sim, const std::string& id) {
  int n = 0;
  for (const wire::Message& m : sim.Received()) {
    const std::string* asked = m.Find(kP29ReqVariableId);
    if (m.number == kMsgGetVariable && asked && *asked == id) ++n;
  }
  return n;
}

TEST(ImmediateAnswers, VariableReadRightAfterConnectGetsItsOwnAnswer) {
  constexpr int kRuns = 40;
  sim::PinpadOptions options;
  options.port = 0;
  sim::PinpadSimulator sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  sim.SetVariable("252", "connect-variable");
  ScopedSetting port("ZTINGENICO_TERMINAL_PORT", std::to_string(sim.port()));
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(0, funcs.Ingenico_Initialize(5555, ""));
    ASSERT_EQ(0, funcs.Ingenico_CONNECT(1, "127.0.0.1"));
    // No pause: the notification's message 29 and this one travel at the same time.
    const std::string data = "957-" + std::to_string(run);
    EXPECT_EQ(0, funcs.Ingenico_SETVARIABLE("000201", data));
    EXPECT_EQ(0, funcs.Ingenico_GETVARIABLE("000201"));
    const std::string slot = funcs.GetIngenicoProperty(kMsgGetVariable);
    EXPECT_EQ("000201", TagValue(slot, "P29_RES_VARIABLE_ID")) << slot;
    EXPECT_EQ(data, TagValue(slot, "P29_RES_VARIABLE_DATA")) << slot;
    // The notification's own request has gone out too before the link is closed.
    for (int wait = 0; wait < 5000 && VariableReads(sim, "252") <= run; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    funcs.Ingenico_DISCONNECT();
  }
  EXPECT_EQ(kRuns, VariableReads(sim, "252"));
  EXPECT_EQ(kRuns, VariableReads(sim, "000201"));
  sim.Stop();
}

}  // namespace
}  // namespace zt::test
