// RunEmvProcess on its own, with the terminal's answers placed in the response slots before the
// process looks: what it makes of answers that all arrived while it was not reading.
#include "flows/emv_process.h"

#include <gtest/gtest.h>

#include <string>

#include "record/error_codes.h"
#include "record/property_slots.h"
#include "support/work_dir.h"
#include "terminal_library/message_catalogue.h"
#include "ztIngenico.h"

namespace zt {
namespace {

const char kRequest3302[] =
    "<MESSAGE_ID>114</MESSAGE_ID><P33_02_EMV_TAGS>t57:4111111111111111d29122011234567f;"
    "t9f02:000000001000;</P33_02_EMV_TAGS>";

std::string Result3305(const std::string& tags) {
  return "<MESSAGE_ID>117</MESSAGE_ID><P33_05_EMV_TAGS>" + tags + "</P33_05_EMV_TAGS>";
}

class EmvProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { propertySlots().Clear(); }
  void TearDown() override { propertySlots().Clear(); }

  test::ScopedWorkDir workDir_;
  // No PIN pad is connected; a contactless read sends the terminal nothing before 33.03.
  ztIngenicoFuncs::MyZtIngenicoFuncs terminal_;
};

// The terminal may send its decision (33.05 in place of 33.03) right behind the authorisation
// request: when both are held the request came first, and the decision is the card's, not a
// terminal that ended the transaction without a code.
TEST_F(EmvProcessTest, DecisionRightBehindTheRequestIsTakenAsTheDecision) {
  struct Case {
    bool request;        // 33.02 held as well
    const char* tags;    // of the 33.05
    int code;
    const char* message;
  } cases[] = {
      {true, "t8a:5933;t9f27:40;", kErrOfflineApproved, "OFFLINE APPROVED"},
      {true, "t8a:5a31;t9f27:00;", kErrOfflineDeclined, "OFFLINE DECLINED"},
      {true, "t9f27:00;t1010:434e535550;", kErrCardDataInvalid, "Card not supported"},
      // Alone, the 33.05 is the terminal ending the transaction before any request.
      {false, "t9f27:00;t1010:43414e;", kErrEmvCancelled, "Transaction cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    propertySlots().Clear();
    if (c.request) propertySlots().Store(kMsgEmv3302, kRequest3302);
    propertySlots().Store(kMsgEmv3305, Result3305(c.tags));
    TransactionRecord r;
    r.TRANSTYPE = "SALE";
    r.cardAmount = "10.00";
    r.ENTRYTIMEOUT = 2;
    r.contactless = true;
    try {
      RunEmvProcess(r, terminal_);
      ADD_FAILURE() << "the transaction went on";
    } catch (const FlowError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(r.errorMessage, c.message);
    }
    EXPECT_EQ(r.emvTags.empty(), !c.request) << "the request's tags are taken";
    EXPECT_EQ(propertySlots().Peek(kMsgEmv3305), "") << "the 33.05 was read";
  }
}

}  // namespace
}  // namespace zt
