// A PIN pad simulator on a free loopback port, the library initialised and connected to it over
// the IP link, and helpers to look at what reached the terminal and at the response slots.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pinpad_simulator.h"
#include "record/property_slots.h"
#include "support/scoped_setting.h"
#include "terminal_library/message_catalogue.h"
#include "terminal_library/wire_protocol.h"
#include "support/hex_text.h"
#include "ztIngenico.h"

namespace zt::test {

using ParamList = std::vector<std::pair<int, std::string>>;

inline ParamList ParamsOf(const wire::Message& message) {
  ParamList out;
  for (const wire::Param& p : message.params) out.emplace_back(p.id, p.value);
  return out;
}

// First value of parameter `id`, or "<absent>".
inline std::string ValueOf(const wire::Message& message, int id) {
  const std::string* v = message.Find(id);
  return v ? *v : "<absent>";
}

class TerminalFixture : public ::testing::Test {
 protected:
  // The device code the tests initialise with: it leaves the console echo off.
  static constexpr long kQuietDeviceCode = 5555;
  // Reads of a slot before a test gives up waiting; each waits at most one (scaled) poll
  // interval and wakes as soon as the slot is stored.
  static constexpr int kSlotReads = 500;
  static constexpr int kSlotIntervalMs = 800;

  void SetUp() override {
    sim::PinpadOptions options;
    options.port = 0;
    sim_ = std::make_unique<sim::PinpadSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    portSetting_.emplace("ZTINGENICO_TERMINAL_PORT", std::to_string(sim_->port()));
    ASSERT_EQ(0, funcs_.Ingenico_Initialize(kQuietDeviceCode, ""));
    ASSERT_EQ(0, funcs_.Ingenico_CONNECT(1, "127.0.0.1"));
    // The connect notification asks for a variable from the layer's thread; let it finish
    // before a test looks at what was received.
    connectVariableRead_ = sim_->WaitForMessage(kMsgGetVariable, 5000);
    if (connectVariableRead_) connectMessages_ = sim_->Received();
    sim_->ClearReceived();
    propertySlots().Clear();
    for (long kept : {kMsgForm, kMsgConfigRead, kMsgFileWrite}) propertySlots().Take(kept);
  }

  void TearDown() override {
    funcs_.Ingenico_DISCONNECT();
    if (sim_) sim_->Stop();
  }

  // Messages of `number` the terminal received, in order.
  std::vector<wire::Message> Sent(int number) const {
    std::vector<wire::Message> out;
    for (const wire::Message& m : sim_->Received())
      if (m.number == number) out.push_back(m);
    return out;
  }

  // Numbers of every message the terminal received, in order.
  std::vector<int> SentNumbers() const {
    std::vector<int> out;
    for (const wire::Message& m : sim_->Received()) out.push_back(m.number);
    return out;
  }

  // The response text of `index` once the callback has stored it ("" if it never comes).
  std::string TakeSlot(long index) {
    return propertySlots().Poll(index, kSlotReads, kSlotIntervalMs);
  }

  ztIngenicoFuncs::MyZtIngenicoFuncs funcs_;
  std::unique_ptr<sim::PinpadSimulator> sim_;
  std::optional<ScopedSetting> portSetting_;
  bool connectVariableRead_ = false;
  std::vector<wire::Message> connectMessages_;
};

}  // namespace zt::test
