// RunQuickChipProcess on its own, against the gateway simulator, with the terminal's answers
// placed in the response slots: what the process takes from the slots and what it leaves.
#include "flows/quick_chip_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway_simulator.h"
#include "record/error_codes.h"
#include "record/property_slots.h"
#include "support/work_dir.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

// A message 9 answer saying the card is removed. It is stored before the process runs, so a
// removal wait finds it at once.
const char kCardRemoved[] =
    "<MESSAGE_ID>9</MESSAGE_ID><P09_RES_CARD_STATUS>R</P09_RES_CARD_STATUS>";
// A Quick Chip result: track 2 equivalent, decision "Z3", cryptogram information.
const char kResultTags[] = "T57:4111111111111111D29122011234567F;T8A:5A33;T9F27:80;";

// Fixture with a gateway simulator on a port chosen at start (port 0), journaling to a file named
// after the test. Sale builds a record aimed at it.
class QuickChipProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    propertySlots().Clear();
    sim::GatewayOptions options;
    options.port = 0;
    options.journalPath = (test::ArtifactDir() / (Name() + "-gateway.jsonl")).string();
    gateway_ = std::make_unique<sim::GatewaySimulator>(options);
    std::string error;
    ASSERT_TRUE(gateway_->Start(&error)) << error;
  }
  void TearDown() override { gateway_->Stop(); }

  static std::string Name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The endpoint uses the port the gateway actually bound. quickChipMode routes the record through
  // the Quick Chip flow.
  TransactionRecord Sale() const {
    TransactionRecord r;
    r.TRANSTYPE = "SALE";
    r.ZTUSER = "user";
    r.ZTPASS = "secret";
    r.ZTCLIENTID = "client";
    r.ZTKEY = "key";
    r.AMOUNT = r.cardAmount = "10.00";
    r.endpointUrl = "http://127.0.0.1:" + std::to_string(gateway_->port()) + "/API/ztapi.aspx";
    r.POSTTIMEOUT = 30;
    r.ENTRYTIMEOUT = 3;
    r.quickChipMode = true;
    return r;
  }

  test::ScopedWorkDir workDir_;
  std::unique_ptr<sim::GatewaySimulator> gateway_;
  // No PIN pad is connected: the displays fail quietly, which the process does not check.
  ztIngenicoFuncs::MyZtIngenicoFuncs terminal_;
};

// Both card kinds are approved. Only the contact case takes the stored card status, so afterward
// the slot is empty for contact and still full for contactless.
TEST_F(QuickChipProcessTest, OnlyAContactCardWaitsForItsRemoval) {
  for (bool contactless : {false, true}) {
    SCOPED_TRACE(contactless ? "contactless" : "contact");
    TransactionRecord r = Sale();
    r.contactless = contactless;
    r.emvUpdateTags = kResultTags;  // handed over by the card-present flow
    propertySlots().Store(kMsgCardStatus, kCardRemoved);
    RunQuickChipProcess(r, terminal_);
    EXPECT_EQ(TagValue(r.resultText, "RESULT"), "APPROVAL") << r.resultText;
    EXPECT_EQ(r.UID, TagValue(r.resultText, "ZTUNIQUEID"));
    EXPECT_EQ(propertySlots().Take(kMsgCardStatus).empty(), !contactless)
        << "the removal wait reads the card status; a contactless read has none";
  }
}

// With no tags handed over, the process takes the 33.05 from slot 117 and upper-cases its
// lower-case tags. A second sale with nothing stored throws the 3302 timeout code with "EMV3305
// TIMEOUT" and never posts.
TEST_F(QuickChipProcessTest, WaitsForTheResultUnlessHandedOver) {
  TransactionRecord r = Sale();
  r.contactless = true;
  propertySlots().Store(kMsgEmv3305, "<MESSAGE_ID>117</MESSAGE_ID><P33_05_EMV_TAGS>" +
                                         ToLower(kResultTags) + "</P33_05_EMV_TAGS>");
  RunQuickChipProcess(r, terminal_);
  EXPECT_EQ(r.emvUpdateTags, kResultTags) << "taken from slot 117, upper-cased";
  EXPECT_EQ(TagValue(r.resultText, "RESULT"), "APPROVAL");

  TransactionRecord none = Sale();
  try {
    RunQuickChipProcess(none, terminal_);
    ADD_FAILURE() << "no 33.05, no failure";
  } catch (const FlowError& e) {
    EXPECT_EQ(e.code(), kErrEmv3302Timeout);
    EXPECT_EQ(none.errorMessage, "EMV3305 TIMEOUT");
  }
  EXPECT_EQ(gateway_->Exchanges().size(), 1u) << "only the first sale went online";
}

}  // namespace
}  // namespace zt
