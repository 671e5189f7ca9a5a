// Sales through Ingenico_ProcessOnDemand with a person playing the customer at the PIN pad
// simulator (interactive mode, as the web page drives it): the library's call runs on its own
// thread, as a POS calls it, while the test presents cards, types and cancels.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "flows/card_present/card_present_fixture.h"
#include "web_server.h"

namespace zt {
namespace {

using sim::Awaited;
using sim::CustomerAct;
using test_card_present::Code;
using test_card_present::Message;
using test_card_present::SaleParameters;

// Real-time bound of every wait; the library's own prompts wait longer (kLongEntry polls).
constexpr auto kWait = std::chrono::seconds(30);
const char kLongEntry[] = "<ENTRYTIMEOUT>3000</ENTRYTIMEOUT>";

class InteractiveSaleTest : public test::SimulatorsTest {
 protected:
  InteractiveSaleTest() : SimulatorsTest(/*servePty=*/false, /*interactive=*/true) {}

  void TearDown() override {
    // A sale still waiting on the pad ends with the library's timeout once the pad is gone.
    if (sale_.valid()) {
      pinpad_->Stop();
      sale_.wait();
    }
    SimulatorsTest::TearDown();
  }

  void StartSale(const std::string& parameters) {
    sale_ = std::async(std::launch::async, [parameters] {
      ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
      return test::TakeResult(funcs.Ingenico_ProcessOnDemand(parameters.c_str()));
    });
  }

  std::string SaleResult() {
    if (sale_.wait_for(kWait) != std::future_status::ready) {
      ADD_FAILURE() << "the sale did not end";
      return "";
    }
    std::string result = sale_.get();
    AwaitClosingSteps();  // the pad is looked at once the call's closing steps ended
    return result;
  }

  // Waits until the pad waits for `what`.
  bool WaitFor(Awaited what) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
      if (pinpad_->Waiting().what == what) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the pad never waited for " << sim::AwaitedName(what) << " (it waits for "
                  << sim::AwaitedName(pinpad_->Waiting().what) << ")";
    return false;
  }

  void Act(CustomerAct::Kind kind, const std::string& text = "") {
    CustomerAct act;
    act.kind = kind;
    act.text = text;
    std::string error;
    EXPECT_TRUE(pinpad_->Act(act, &error)) << error;
  }

  void Present(const std::string& panelCard) {
    CustomerAct act;
    act.kind = CustomerAct::kPresentCard;
    ASSERT_TRUE(sim::PanelCard(panelCard, &act.card)) << panelCard;
    std::string error;
    EXPECT_TRUE(pinpad_->Act(act, &error)) << error;
  }

  std::vector<std::string> GatewayRequests(const std::string& type) const {
    std::vector<std::string> out;
    for (const auto& e : gateway_->Exchanges())
      if (TagValue(e.request, "ZTTRANSACTIONTYPE") == type) out.push_back(e.request);
    return out;
  }

  std::future<std::string> sale_;
};

TEST_F(InteractiveSaleTest, ChipSaleWaitsForTheTypedPin) {
  StartSale(SaleParameters("31.20", kLongEntry));
  ASSERT_TRUE(WaitFor(Awaited::kCard));
  Present("chip");
  ASSERT_TRUE(WaitFor(Awaited::kEmvPin));
  EXPECT_EQ(Count(kMsgEmv3300), 1) << "the card asks for its PIN once the dialogue started";
  EXPECT_TRUE(pinpad_->Waiting().cardInReader);
  Act(CustomerAct::kEnterPin, "4321");

  const std::string result = SaleResult();
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_NE(TagValue(sales[0], "DEBITPIN"), "") << "the chip's PIN block goes online";
  EXPECT_EQ(GatewayRequests("UPDATEEMV").size(), 1u);
  EXPECT_EQ(pinpad_->Waiting().what, Awaited::kNothing);
}

TEST_F(InteractiveSaleTest, TypedZipReachesTheGateway) {
  StartSale(SaleParameters("12.00", std::string(kLongEntry) + "<ALLOWZIP>1</ALLOWZIP>"));
  ASSERT_TRUE(WaitFor(Awaited::kCard));
  Present("keyed");
  ASSERT_TRUE(WaitFor(Awaited::kZip));
  Act(CustomerAct::kEnterZip, "90210");
  const std::string result = SaleResult();
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(TagValue(sales[0], "ZIP"), "90210");
}

TEST_F(InteractiveSaleTest, CancelEndsEachPromptWithItsCode) {
  struct Case {
    const char* why;
    std::string extra;
    const char* card;  // presented first; nullptr: cancel the card read itself
    Awaited cancelledAt;
    const char* code;
  } cases[] = {
      {"card read", "", nullptr, Awaited::kCard, "708"},
      {"ZIP of a keyed card", "<ALLOWZIP>1</ALLOWZIP>", "keyed", Awaited::kZip, "742"},
      {"PIN of a debit card", "<ISDEBIT>1</ISDEBIT>", "debit", Awaited::kPin, "713"},
      {"PIN the chip asks for", "", "chip", Awaited::kEmvPin, "725"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StartSale(SaleParameters("10.00", std::string(kLongEntry) + c.extra));
    ASSERT_TRUE(WaitFor(Awaited::kCard));
    if (c.card) {
      Present(c.card);
      ASSERT_TRUE(WaitFor(c.cancelledAt));
    }
    Act(CustomerAct::kCancel);
    const std::string result = SaleResult();
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_TRUE(GatewayRequests("SALE").empty());
  }
}

TEST_F(InteractiveSaleTest, CardPulledWhileThePinIsAskedEndsTheSale) {
  StartSale(SaleParameters("10.00", kLongEntry));
  ASSERT_TRUE(WaitFor(Awaited::kCard));
  Present("chip");
  ASSERT_TRUE(WaitFor(Awaited::kEmvPin));
  Act(CustomerAct::kRemoveCard);
  EXPECT_FALSE(pinpad_->Waiting().cardInReader);
  const std::string result = SaleResult();
  EXPECT_EQ(Code(result), "717") << result;
  EXPECT_TRUE(GatewayRequests("SALE").empty());
}

TEST_F(InteractiveSaleTest, UnansweredCardReadRunsIntoTheLibrarysTimeout) {
  StartSale(SaleParameters("10.00", "<ENTRYTIMEOUT>100</ENTRYTIMEOUT>"));
  ASSERT_TRUE(WaitFor(Awaited::kCard));
  const std::string result = SaleResult();
  EXPECT_EQ(Code(result), "707") << result;
  EXPECT_EQ(Message(result), "CARD READ TIMEOUT");
  // The library took the terminal offline: the card read no longer waits.
  EXPECT_EQ(pinpad_->Waiting().what, Awaited::kNothing);
  CustomerAct late;
  late.kind = CustomerAct::kPresentCard;
  std::string error;
  EXPECT_FALSE(pinpad_->Act(late, &error));
  EXPECT_EQ(error, "the PIN pad is not asking for a card");
}

}  // namespace
}  // namespace zt
