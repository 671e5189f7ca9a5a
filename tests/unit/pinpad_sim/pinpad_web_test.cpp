// The web page's server: its files, the guard against requests from other sites, the
// customer's acts, the card panel's list and the live event stream, against an interactive
// simulator with a library end on the link.
#include <httplib.h>

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>

#include "web_server.h"
#include "wire_client.h"

namespace zt::sim::test {
namespace {

// The web server's address, also used to build the Host and Origin values the guard accepts.
constexpr char kHost[] = "127.0.0.1";
// The visa-swipe card number, which must never reach the event stream.
const char kTestPan[] = "4111111111111111";

// Starts an interactive visa-swipe simulator that reports to `web_`, and serves the page for it on
// a free port.
class PinpadWeb : public SimulatorTest {
 protected:
  void SetUp() override {
    StartWith("visa-swipe", "", /*interactive=*/true, &web_);
    std::string error;
    ASSERT_TRUE(web_.Start(sim_.get(), 0, &error)) << error;
  }
  void TearDown() override {
    SimulatorTest::TearDown();  // no more observer calls once the simulator stopped
    web_.Stop();
  }

  httplib::Client Client() {
    httplib::Client c(kHost, web_.port());
    // The read timeout is set in whole seconds: 5000 / 1000 = 5.
    c.set_read_timeout(kWaitMs / 1000);
    return c;
  }
  std::string Self() const { return std::string(kHost) + ":" + std::to_string(web_.port()); }

  httplib::Result PostAct(const std::string& body) {
    // Sends the page's own Origin, so the guard lets the act through to its checks.
    return Client().Post("/act", {{"Origin", "http://" + Self()}}, body, "application/json");
  }

  // Reads the event stream until `until` holds for what came so far (or the read times out);
  // `connected` is set once the first bytes arrived.
  std::future<std::string> ReadEvents(std::function<bool(const std::string&)> until,
                                      std::promise<void>* connected = nullptr) {
    // Runs on another thread because the streaming Get blocks while the stream is open. Returning
    // false from the receiver ends the read once `until` holds.
    return std::async(std::launch::async, [this, until, connected] {
      std::string got;
      bool told = false;
      Client().Get("/events", [&](const char* data, std::size_t n) {
        got.append(data, n);
        // `told` guards the promise, which may be set only once.
        if (connected && !told) {
          connected->set_value();
          told = true;
        }
        return !until(got);
      });
      // Sets the promise even when no byte came, so a test waiting on `connected` cannot hang.
      if (connected && !told) connected->set_value();
      return got;
    });
  }

  PinpadWebServer web_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each file comes with its content type, nosniff, and a policy limited to the page's own origin.
// Any other path, such as a backup name, gets 404.
TEST_F(PinpadWeb, ServesThePageAndItsFiles) {
  struct Case {
    const char* path;
    const char* type;
    const char* part;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<script src=\"/pad.js\""},
      {"/pad.js", "text/javascript; charset=utf-8", "new EventSource('/events')"},
      {"/pad.css", "text/css; charset=utf-8", ".keypad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = Client().Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    EXPECT_TRUE(Has(res->body, c.part));
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(Has(res->get_header_value("Content-Security-Policy"), "default-src 'self'"));
  }
  auto res = Client().Get("/index.html.bak");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

// A Host header that is not the server's own gets 403, even when it only starts with "localhost".
// A post from a foreign Origin gets 403. Form-encoded and plain-text posts get 415. A localhost
// Host with the right port is served.
TEST_F(PinpadWeb, AnswersOnlyItsOwnPage) {
  const std::string self = "http://" + Self();
  struct Case {
    const char* why;
    const char* method;
    httplib::Headers headers;
    const char* contentType;
    int status;
  } cases[] = {
      {"another host name (DNS rebinding)", "GET", {{"Host", "evil.example:8080"}}, "", 403},
      {"a look-alike host name", "GET", {{"Host", "localhost.evil.example"}}, "", 403},
      {"an act from another site's page", "POST", {{"Origin", "http://evil.example"}},
       "application/json", 403},
      {"a form post, which needs no preflight", "POST", {{"Origin", self}},
       "application/x-www-form-urlencoded", 415},
      {"plain text", "POST", {}, "text/plain", 415},
      {"the page itself under localhost", "GET",
       {{"Host", "localhost:" + std::to_string(web_.port())}}, "", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto res = std::string(c.method) == "GET"
                   ? Client().Get("/", c.headers)
                   : Client().Post("/act", c.headers, R"({"act":"cancel"})", c.contentType);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
  }
}

// A malformed or unknown act gets 400 with a reason. A valid act the pad is not waiting for gets
// 409, since the simulator has no prompt open after setup.
TEST_F(PinpadWeb, ActsAreCheckedBeforeThePadSeesThem) {
  struct Case {
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {"not json", 400, "the act is not a JSON object"},
      {"[1, 2]", 400, "the act is not a JSON object"},
      {R"({"act": "dance"})", 400, "unknown act \"dance\""},
      {R"({"act": "card", "card": "gold"})", 400, "no built-in card \"gold\""},
      {R"({"act": "card", "custom": {"kind": "chip", "pan": "12"}})", 400,
       "card.pan must be 12 to 19 digits"},
      {R"({"act": "card", "custom": {"kind": "swipe", "colour": "red"}})", 400,
       "unknown field card.colour"},
      {R"({"act": "pin", "digits": "1234"})", 409, "the PIN pad is not asking for a PIN"},
      {R"({"act": "card", "card": "chip"})", 409, "the PIN pad is not asking for a card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = PostAct(c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    const auto answer = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << res->body;
    EXPECT_EQ(answer.value("error", ""), c.error);
  }
}

// Ids come in a fixed order, and each must resolve through PanelCard with the same kind and PIN
// flag. No run of 12 digits may appear in the body, so no card number is listed.
TEST_F(PinpadWeb, CardPanelListsTheBuiltInCardsWithoutTheirNumbers) {
  auto res = Client().Get("/cards");
  ASSERT_TRUE(res);
  const auto cards = nlohmann::json::parse(res->body, nullptr, false);
  ASSERT_TRUE(cards.is_array()) << res->body;
  std::vector<std::string> ids;
  for (const auto& c : cards) {
    ids.push_back(c.value("id", ""));
    CardSpec card;
    ASSERT_TRUE(PanelCard(ids.back(), &card));
    EXPECT_EQ(c.value("kind", ""), CardKindName(card.kind));
    EXPECT_EQ(c.value("pin", false), card.onlinePin);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"swipe", "keyed", "debit", "chip", "contactless",
                                           "quickchip"}));
  EXPECT_FALSE(std::regex_search(res->body, std::regex("[0-9]{12}"))) << res->body;
}

TEST_F(PinpadWeb, EventStreamFollowsTheLinkWithCardDataMasked) {
  const std::string asked = R"("awaiting":"card")";
  std::promise<void> connected;
  auto live = ReadEvents([&](const std::string& got) { return Has(got, asked); }, &connected);
  // Waits until the stream is open before sending the card read, so both the request and the
  // awaiting state are seen live.
  connected.get_future().wait();
  ASSERT_EQ(0, client_.Send(Msg(kMsgCardRead, {{kP23ReqPromptText, "Please swipe card"}})));
  const std::string before = live.get();
  EXPECT_TRUE(Has(before, "<- 23 card read: 164=Please swipe card")) << before;
  ASSERT_TRUE(Has(before, asked)) << "an open page learns that a card is asked:\n" << before;

  auto res = PostAct(R"({"act": "card", "card": "swipe"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  wire::Message a;
  ASSERT_TRUE(client_.NextOf(kMsgCardRead, &a));

  // A page opened now starts with the log kept so far and the screen as it is now.
  const std::string answered = "-> 23 card read: 168=0 169=M 170=*** 171=***";
  const std::string swiped = R"("card":"Card swiped")";
  // This second stream opens after the swipe and must still show the earlier request, the answer,
  // the swiped card and an idle pad.
  const std::string after = ReadEvents([&](const std::string& got) {
                              return Has(got, answered) && Has(got, swiped);
                            }).get();
  EXPECT_TRUE(Has(after, "<- 23 card read: 164=Please swipe card")) << after;
  EXPECT_TRUE(Has(after, answered)) << after;
  EXPECT_TRUE(Has(after, swiped)) << after;
  EXPECT_TRUE(Has(after, R"("awaiting":"nothing")")) << after;
  EXPECT_FALSE(Has(before + after, kTestPan));
}

// The reader never ends on its own, so only the server's Stop can finish it within kWaitMs.
TEST_F(PinpadWeb, StoppingEndsOpenStreams) {
  std::promise<void> connected;
  auto live = ReadEvents([](const std::string&) { return false; }, &connected);
  connected.get_future().wait();
  web_.Stop();
  EXPECT_EQ(live.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready)
      << "an open page keeps the server from stopping";
}

}  // namespace
}  // namespace zt::sim::test
