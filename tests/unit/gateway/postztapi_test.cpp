// POSTZTAPI: the host's own request posted to the endpoint its prefix names.
#include <memory>
#include <string>

#include "gateway_sim_fixture.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt::test {
namespace {

// Tests POSTZTAPI against the simulator that the GatewaySimTest fixture provides. Request turns a
// sale of a given amount into a payment request string. Post hands that string, a prefix and a
// timeout to POSTZTAPI and turns the returned buffer into a string. Each test checks the reply
// text and the simulator's recorded exchanges, which show whether anything was actually sent.
class Postztapi : public GatewaySimTest {
 protected:
  std::string Post(const char* request, const char* prefix, int timeout = 10) {
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    std::unique_ptr<char[]> reply(funcs.POSTZTAPI(request, prefix, timeout));
    // A null buffer fails the test and comes back as "<null>", so it can never equal an expected
    // empty reply.
    EXPECT_NE(reply, nullptr);
    return reply ? std::string(reply.get()) : std::string("<null>");
  }

  std::string Request(const std::string& amount) {
    TransactionRecord r = Sale(amount);
    return BuildPaymentRequest(r);
  }
};

TEST_F(Postztapi, LocalPrefixesPostToTheLocalGateway) {
  for (const char* prefix : {"local", "LOCAL"}) {
    EXPECT_EQ(TagValue(Post(Request("10.00").c_str(), prefix), "RESULT"), "APPROVAL") << prefix;
  }
  // One exchange per prefix: both spellings reached the gateway.
  EXPECT_EQ(Exchanges().size(), 2u);
}

TEST_F(Postztapi, NothingIsPostedForEmptyRequestsOrRefusedPrefixes) {
  const std::string request = Request("10.00");
  struct Case {
    const char* request;
    const char* prefix;
    const char* why;
  };
  const Case cases[] = {
      {"", "local", "empty request"},
      {nullptr, "local", "null request"},
      {request.c_str(), "a.b", "prefix that is no host label"},
      {request.c_str(), nullptr, "null prefix"},
  };
  // Every refused input gives an empty string rather than a null buffer.
  for (const Case& c : cases) EXPECT_EQ(Post(c.request, c.prefix), "") << c.why;
  EXPECT_TRUE(Exchanges().empty());
}

TEST_F(Postztapi, ClearTextToAnotherHostIsRefused) {
  // Reaches the simulator through the resolver; as written it is no loopback address.
  ScopedSetting local("ZTINGENICO_LOCAL_URL",
                      "http://127.1:" + std::to_string(sim_->port()) + "/API/ztapi.aspx");
  const std::string reply = Post(Request("10.00").c_str(), "local");
  // The refusal comes back as an error reply text with code 751, not as an empty string.
  EXPECT_EQ(TagValue(reply, "ERRORCODE"), "751") << reply;
  EXPECT_EQ(TagValue(reply, "ERRORMESSAGE"), "HTTPS REQUIRED") << reply;
  EXPECT_TRUE(Exchanges().empty());
}

TEST_F(Postztapi, FailuresAreTexts) {
  EXPECT_EQ(Post(Request("10.94").c_str(), "local"), "SVR NO RESPONSE");
  // A dropped connection gives an empty string, while the no-response case above gives its marker
  // text.
  EXPECT_EQ(Post(Request("10.96").c_str(), "local"), "") << "dropped connection";
  EXPECT_EQ(Exchanges().size(), 2u) << "no reversal: POSTZTAPI only posts";
}

}  // namespace
}  // namespace zt::test
