// One call at a time: while a sale waits for its card, every other whole call is refused at once
// with 748, reaching neither the PIN pad nor the gateway; the response-slot members stay
// callable. The sale then goes on undisturbed.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "flows/card_present/card_present_fixture.h"
#include "support/heap_result.h"
#include "terminal_library/message_catalogue.h"
#include "ztIngenico.h"

namespace zt {
namespace test_card_present {
namespace {

using OneCallAtATime = CardPresentTest;

const char kRefused[] =
    "<RESULT>ERROR</RESULT><ERRORCODE>748</ERRORCODE><ERRORMESSAGE>CALL IN PROGRESS"
    "</ERRORMESSAGE>";

TEST_F(OneCallAtATime, CallsDuringASaleAreRefused) {
  // The customer never presents the card until the test says so; the sale waits for it its
  // whole read budget (300 reads).
  UseScenario(R"({"faults":{"noAnswer":["cardRead"]}})");
  std::string saleResult;
  std::thread sale([&] {
    saleResult = Run(
        "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
        "<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>secret"
        "</ZTPASS><AMOUNT>10.00</AMOUNT><URL>2</URL><ENTRYTIMEOUT>300</ENTRYTIMEOUT>");
  });
  ASSERT_TRUE(pinpad_->WaitForMessage(kMsgCardRead, 10000)) << "the sale reached the card read";
  const std::size_t received = pinpad_->Received().size();

  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  struct Case {
    const char* why;
    std::string result;
  } cases[] = {
      {"a second sale", Run(SaleParameters("20.00"))},
      {"GETINFO", test::TakeResult(funcs.Ingenico_ZtCustom("GETINFO|127.0.0.1"))},
      {"a bare card read", test::TakeResult(funcs.Ingenico_ProcessCardRead(""))},
      {"a host's own post",
       test::TakeResult(funcs.POSTZTAPI("<x/>", "LOCAL", 5))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, kRefused) << c.why;
  EXPECT_EQ(pinpad_->Received().size(), received) << "no refused call reached the PIN pad";
  EXPECT_TRUE(gateway_->Exchanges().empty()) << "nor the gateway";

  // The slot members are no calls of their own.
  EXPECT_EQ(funcs.SetIngenicoProperty(5, "from the host"), "from the host");
  EXPECT_EQ(funcs.GetIngenicoProperty(5), "from the host");

  // The customer swipes: the sale completes as if nothing had happened.
  wire::Message card;
  card.number = kMsgCardRead;
  card.params = {{kP23ResExitType, "0"},
                 {kP23ResCardSource, "M"},
                 {kP23ResTrack1, "%B4111111111111111^TEST/VISA^29121010000000000000?"},
                 {kP23ResTrack2, ";4111111111111111=29121010000000000?"}};
  pinpad_->SendMessage(card);
  sale.join();
  EXPECT_EQ(TagValue(saleResult, "RESULT"), "APPROVAL") << saleResult;
  EXPECT_EQ(GatewayRequests("SALE").size(), 1u);

  // With the sale over, calls are served again.
  EXPECT_NE(test::TakeResult(funcs.Ingenico_ZtCustom("GETINFO|127.0.0.1")), kRefused);
}

}  // namespace
}  // namespace test_card_present
}  // namespace zt
