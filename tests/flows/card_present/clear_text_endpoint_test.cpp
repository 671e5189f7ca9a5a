// An http:// endpoint whose host is not written as this machine: the call is refused before the
// PIN pad or the gateway hears of it, whichever endpoint setting names it, for a card sale, a
// refund and a reversal alike, and nothing is kept to be reversed later.
#include <string>

#include "flows/card_present/card_present_fixture.h"
#include "gateway/gateway_texts.h"

namespace zt {
namespace test_card_present {
namespace {

class ClearTextEndpoint : public CardPresentTest {};

TEST_F(ClearTextEndpoint, NothingReachesThePinPadOrTheGateway) {
  UseBuiltIn("visa-swipe");
  // The resolver takes "127.1" for 127.0.0.1, so a request that went out would reach the
  // simulator; as written it is no loopback address and is refused.
  const std::string hostPort = "127.1:" + std::to_string(gateway_->port());
  const std::string url = "http://" + hostPort + "/API/ztapi.aspx";
  test::ScopedSetting staging("ZTINGENICO_STAGING_URL", url);
  test::ScopedSetting local("ZTINGENICO_LOCAL_URL", url);
  test::ScopedSetting production("ZTINGENICO_PRODUCTION_URL", url);
  struct Case {
    const char* endpoint;
    const char* type;
    const char* extra;
    const char* why;
  };
  const Case cases[] = {
      {"1", "SALE", "", "swiped sale, staging"},
      {"2", "SALE", "", "swiped sale, local"},
      {"3", "SALE", "", "swiped sale, production"},
      {"3", "REFUND", "", "card-not-present transaction"},
      {"3", "VOID", "<UID>123</UID><INVOICE>1</INVOICE>", "a reversal"},
  };
  for (const Case& c : cases) {
    const std::string result = Run(SaleParameters(
        "10.00", std::string("<URL>") + c.endpoint + "</URL>" + c.extra, c.type));
    EXPECT_EQ(Code(result), "751") << c.why << ": " << result;
    EXPECT_EQ(Message(result), gateway::kMessageHttpsRequired) << c.why;
  }
  EXPECT_TRUE(gateway_->Exchanges().empty()) << "the gateway received a request";
  EXPECT_TRUE(pinpad_->Received().empty()) << "the PIN pad received a message";
  EXPECT_TRUE(PendingReversals().empty()) << "a reversal was kept to be sent later";

  const std::string trace = workDir_.ReadAll("Logs");
  const std::string line = std::string(gateway::kTraceClearTextRefused) + "http://" + hostPort;
  std::size_t lines = 0;
  for (std::size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1))
    ++lines;
  EXPECT_EQ(lines, sizeof cases / sizeof *cases) << trace;
}

}  // namespace
}  // namespace test_card_present
}  // namespace zt
