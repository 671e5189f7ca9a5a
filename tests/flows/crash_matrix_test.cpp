// The money invariant across the death of the POS process: a child process (zt-host, which
// loads the library as a POS does) makes a sale and is killed outright at each moment where the
// gateway has approved, or may have, and the host has not been told; then a new process makes a
// call with the same merchant identity and endpoint. Afterwards every approval in the gateway
// simulator's ledger is one a host was told of, or is voided, and no journal entry is left.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "flows/simulators_fixture.h"
#include "scenario.h"
#include "support/child_process.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"

#ifdef ZT_HOST_PATH
namespace zt::test {
namespace {

enum class Moment {
  kGatewayHoldsSale,      // the gateway holds a swiped SALE that it approves later
  kChipBeforeFinal,       // a chip SALE approved, 33.04 sent, the card's 33.05 not yet in
  kAfterPendingResult,    // the call returned 745 with a reversal pending; the process ends
  kFirstReversalAttempt,  // the reply was lost; the first reversal attempt is on its way
  kReceiptPause,          // after the approval, during the receipt pause: the call has returned
                          // the approval and its PIN pad closing steps run behind it
};

struct Row {
  Moment moment;
  const char* why;
  const char* card;      // built-in PIN pad scenario, or a scenario's JSON
  const char* rules;     // gateway simulator rules
  const char* pauseScale;  // of the killed process: wide enough a window to kill it in
};

const Row kRows[] = {
    {Moment::kGatewayHoldsSale, "the gateway holds a swiped SALE, approving it 3.5 s later",
     "visa-swipe", R"({"rules":[{"type":"SALE","delayMs":3500,"times":1}]})", "0.01"},
    // The call returns once the card's 33.05 is dealt with: the card's answer time is the window.
    {Moment::kChipBeforeFinal, "a chip SALE approved and 33.04 sent, before the card's 33.05",
     R"({"name": "slow chip",
         "card": {"kind": "chip", "pan": "4111111111111111", "expiry": "2912",
                  "serviceCode": "201", "name": "TEST/VISA", "aid": "A0000000031010",
                  "label": "VISA CREDIT"},
         "customer": {"thinkTimeMs": 30000}})",
     "{}", "0.3"},
    {Moment::kAfterPendingResult, "after a call returned 745 with the reversal pending",
     "visa-swipe",
     R"({"rules":[{"type":"SALE","outcome":"drop","times":1},{"type":"VOID","outcome":"drop","times":3}]})",
     "0.01"},
    {Moment::kFirstReversalAttempt, "during the first of the three reversal attempts",
     "visa-swipe",
     R"({"rules":[{"type":"SALE","outcome":"drop","times":1},{"type":"VOID","delayMs":5000,"times":1}]})",
     "0.01"},
    {Moment::kReceiptPause, "after the approval, during the receipt pause", "visa-swipe", "{}",
     "0.3"},
};

constexpr char kCredentials[] =
    "<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER>"
    "<ZTPASS>secret</ZTPASS><URL>2</URL>";

// Waits up to a minute for `done`; false when it never came.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class CrashMatrix : public SimulatorsTest {
 protected:
  // Runs zt-host once to its end; its output.
  std::string RunHost(const std::string& parameters, const std::string& name,
                      const std::vector<std::string>& settings) {
    ChildProcess host;
    const std::string output = (workDir_.path() / name).string();
    EXPECT_TRUE(host.Start({ZT_HOST_PATH, "ondemand", parameters}, output, settings));
    EXPECT_EQ(host.Wait(), 0);
    return ReadFile(output);
  }

  bool Received(const std::string& type) const {
    for (const std::string& t : gateway_->ReceivedTypes())
      if (t == type) return true;
    return false;
  }

  std::vector<std::string> Entries(const std::filesystem::path& state) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(state / "journal", ec))
      if (e.path().extension() == ".entry") names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(CrashMatrix, EveryApprovalIsToldOrVoidedAfterTheProcessDies) {
  int n = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.why);
    const std::string trace = "CRASH" + std::to_string(++n);
    const std::filesystem::path state = ArtifactDir() / "crash-matrix" / (TestName() + trace);
    std::filesystem::remove_all(state);
    // Settings go to the children alone: the simulators' threads read this process's
    // environment meanwhile.
    const std::string stateDir = "ZTINGENICO_STATE_DIR=" + state.string();
    if (row.card[0] == '{') {
      std::string error;
      ASSERT_TRUE(pinpad_->LoadScenarioJson(row.card, &error)) << error;
    } else {
      UseBuiltIn(row.card);
    }
    UseGatewayRules(row.rules);
    gateway_->ClearExchanges();
    pinpad_->ClearReceived();

    const std::string sale = "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE>"
                             "<CONNECTTO>127.0.0.1</CONNECTTO><AMOUNT>10.00</AMOUNT>"
                             "<ENTRYTIMEOUT>30</ENTRYTIMEOUT><ZTTRACE>" + trace + "</ZTTRACE>" +
                             kCredentials;
    std::vector<std::string> told;  // what completed calls handed to their host
    {
      ChildProcess pos;
      const std::string output = (workDir_.path() / (trace + "-killed.txt")).string();
      ASSERT_TRUE(pos.Start({ZT_HOST_PATH, "ondemand", sale}, output,
                            {stateDir, std::string("ZTINGENICO_PAUSE_SCALE=") + row.pauseScale}));
      bool atMoment = false;
      switch (row.moment) {
        case Moment::kGatewayHoldsSale:
          atMoment = WaitFor([&] { return Received("SALE"); });
          break;
        case Moment::kChipBeforeFinal:
          atMoment = WaitFor([&] { return Count(kMsgEmv3304) > 0; });
          break;
        case Moment::kAfterPendingResult:
          atMoment = pos.Wait() == 0;
          told.push_back(ReadFile(output));
          EXPECT_NE(told.back().find("<REVERSAL>PENDING</REVERSAL>"), std::string::npos)
              << told.back();
          break;
        case Moment::kFirstReversalAttempt:
          atMoment = WaitFor([&] { return Received("VOID"); });
          break;
        case Moment::kReceiptPause:
          // The host has printed the approval; its closing steps show the status meanwhile. A
          // Windows process that exits at once ends them with it, before the status shows.
          atMoment = WaitFor([&] {
            return ReadFile(output).find("<RESULT>") != std::string::npos &&
                   (WasShown("APPROVAL") || !pos.Running());
          });
          told.push_back(ReadFile(output));
          break;
      }
      ASSERT_TRUE(atMoment) << "the moment never came\n" << ReadFile(output);
      pos.Kill();
      pos.Wait();
      if (row.moment != Moment::kAfterPendingResult && row.moment != Moment::kReceiptPause) {
        EXPECT_EQ(ReadFile(output).find("<RESULT>"), std::string::npos)
            << "the killed process handed nothing over";
      }
    }
    // A host that holds the approval has nothing to recover; every other moment leaves an entry.
    const bool hostHasIt = row.moment == Moment::kReceiptPause;
    ASSERT_EQ(Entries(state).empty(), hostHasIt) << "the killed process's entries";

    // The next process: a batch inquiry with the same merchant identity and endpoint.
    const std::string next = RunHost(
        "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>BATCHINQUIRY</TRANSTYPE>" + std::string(kCredentials),
        trace + "-next.txt", {stateDir});
    told.push_back(next);
    const std::string report = TagValue(next, "RECOVEREDREVERSALS");
    if (hostHasIt) {
      EXPECT_EQ(report, "") << "nothing to recover\n" << next;
    } else {
      EXPECT_EQ(TagValue(report, "TRACENUMBER"), trace) << next;
      EXPECT_EQ(TagValue(report, "OUTCOME"), "CONFIRMED") << next;
    }
    EXPECT_EQ(TagValue(next, "RESULT"), "APPROVAL") << "the call's own work goes on\n" << next;

    // Requests the gateway still holds are answered before the ledger is read.
    ASSERT_TRUE(WaitFor(
        [&] { return gateway_->Exchanges().size() >= gateway_->ReceivedTypes().size(); }));
    bool reached = false;
    for (const auto& t : gateway_->Transactions()) {
      if (t.trace != trace) continue;
      reached = true;
      if (!t.approved || t.voided) continue;
      bool toldToHost = false;
      for (const std::string& result : told) toldToHost |= result.find(t.id) != std::string::npos;
      EXPECT_TRUE(toldToHost) << "approval " << t.id << " was neither told to a host nor voided";
    }
    EXPECT_TRUE(reached) << "the sale reached the gateway";
    EXPECT_TRUE(Entries(state).empty()) << "no journal entry is left";
    // The journal never holds card data or secrets.
    for (const auto& e : std::filesystem::recursive_directory_iterator(state)) {
      const std::string text = ReadFile(e.path());
      for (const char* secret : {"4111", "secret", "<ZTKEY>", "=2512"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << e.path();
    }
  }
}

}  // namespace
}  // namespace zt::test
#endif
