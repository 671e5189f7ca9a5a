// Custom command requests in both forms, and the terminal's time-of-day text.
#include "flows/custom_request.h"

#include <gtest/gtest.h>

#include <string>

#include "flows/custom_commands.h"
#include "record/error_codes.h"

namespace zt {
namespace {

// Outcome of one parse: the code taken from a thrown FlowError, the record the parser wrote into,
// and the request it returned.
struct Parsed {
  int code = 0;  // 0: accepted
  TransactionRecord record;
  CustomRequest request;
};

// Each call starts from a fresh NewCustomRecord. On a FlowError the request stays
// default-constructed, but the record keeps what the parser wrote before throwing, including
// errorMessage, which Refusals compares.
Parsed Parse(const std::string& parameters) {
  Parsed p;
  p.record = NewCustomRecord();
  try {
    p.request = ParseCustomRequest(parameters, p.record);
  } catch (const FlowError& e) {
    p.code = e.code();
  }
  return p;
}

// Positional form is COMMAND|port|rest. The port goes to the record's CONNECTTO, and everything
// after the second bar is echoed as it stands, later bars included. With no second bar, the echo
// is the port itself.
TEST(CustomRequest, PositionalFields) {
  const struct {
    const char* parameters;
    CustomCommand command;
    const char* connectTo;
    const char* echo;
    const char* why;
  } cases[] = {
      {"TESTPARAM|COM9|hello", CustomCommand::kTestParam, "COM9", "hello", "text after the port"},
      {"TESTPARAM|COM9", CustomCommand::kTestParam, "COM9", "COM9",
       "no bar after the port: the port itself remains"},
      {"GETINFO|10.0.0.5|", CustomCommand::kGetInfo, "10.0.0.5", "", "empty remainder"},
      {"RESETREADER|COM1|x|y", CustomCommand::kResetReader, "COM1", "x|y", "fields ignored"},
  };
  // ASSERT_EQ ends the whole test at the first refused case, because a refused case has no fields
  // worth comparing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Parsed p = Parse(c.parameters);
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.request.command, c.command);
    EXPECT_EQ(p.record.CONNECTTO, c.connectTo);
    EXPECT_EQ(p.request.echo, c.echo);
  }
}

// SWIPEFORPIN takes the amount from the third field and the poll count from the fifth. The amount
// gets two decimals (12.5 gives 12.50, "12." gives 12.00). A poll field with no digits, or a
// negative one, gives 0, and anything above 300 is capped at 300, even past 64 bits. A field with
// no bar after it takes all the text left, so the lone 40 serves as both amount and poll count.
TEST(CustomRequest, SwipeForPinFields) {
  const struct {
    const char* parameters;
    const char* amount;
    int polls;
  } cases[] = {
      {"SWIPEFORPIN|COM9|12.5|x|30", "12.50", 30},
      {"SWIPEFORPIN|COM9|12|x|7", "12.00", 7},
      {"SWIPEFORPIN|COM9|12.|x|abc", "12.00", 0},
      {"SWIPEFORPIN|COM9|0.99|x|-4", "0.99", 0},
      // No card entry needs more reads than the entry timeout's upper bound.
      {"SWIPEFORPIN|COM9|5|x|99999999999999999999", "5.00", 300},
      {"SWIPEFORPIN|COM9|5|x|301", "5.00", 300},
      // Without a bar the last field is the whole remaining text.
      {"SWIPEFORPIN|COM9|12.5|x", "12.50", 0},
      {"SWIPEFORPIN|COM9|40", "40.00", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    const Parsed p = Parse(c.parameters);
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.record.AMOUNT, c.amount);
    EXPECT_EQ(p.request.polls, c.polls);
  }
}

// localFile joins the third and fourth fields with nothing between them, so the folder must bring
// its own trailing separator; fileName is the fourth field alone.
TEST(CustomRequest, FileWriteFields) {
  const Parsed p = Parse("FILEWRITE|COM9|files/|form.k3z");
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(p.request.localFile, "files/form.k3z") << "no separator is added";
  EXPECT_EQ(p.request.fileName, "form.k3z");
}

// Tag form is told apart by ZTTYPE and reads CONNECTTO, AMOUNT and ENTRYTIMEOUT by name. Without
// ENTRYTIMEOUT the poll count is 50, and the echo is the whole input text, not a remainder.
TEST(CustomRequest, TagForm) {
  const std::string swipe =
      "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SWIPEFORPIN</TRANSTYPE><CONNECTTO>COM3</CONNECTTO>"
      "<AMOUNT>8.5</AMOUNT>";
  Parsed p = Parse(swipe);
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(p.request.command, CustomCommand::kSwipeForPin);
  EXPECT_EQ(p.record.CONNECTTO, "COM3");
  EXPECT_EQ(p.record.AMOUNT, "8.50");
  EXPECT_EQ(p.request.polls, 50) << "default poll count";
  EXPECT_EQ(p.request.echo, swipe) << "the whole text is echoed";

  // A given ENTRYTIMEOUT becomes the poll count directly.
  p = Parse(swipe + "<ENTRYTIMEOUT>45</ENTRYTIMEOUT>");
  EXPECT_EQ(p.request.polls, 45);

  p = Parse("<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SWIPEFORPIN</TRANSTYPE><CONNECTTO>COM3</CONNECTTO>");
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(p.record.AMOUNT, "") << "no amount given: refused later with NO AMOUNT";

  // Each flag keeps whether it was given beside its value: PINBYPASS 0 is given and false, an
  // absent AIDQUICKCHIP is not given, and ALLOWCVV 1 is both given and set.
  p = Parse(
      "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>RESETREADER</TRANSTYPE><CONNECTTO>COM3</CONNECTTO>"
      "<PINBYPASS>0</PINBYPASS><ALLOWCVV>1</ALLOWCVV>");
  ASSERT_EQ(p.code, 0);
  EXPECT_TRUE(p.record.PINBYPASSGiven);
  EXPECT_FALSE(p.record.PINBYPASS);
  EXPECT_FALSE(p.record.AIDQUICKCHIPGiven);
  EXPECT_TRUE(p.record.ALLOWCVVGiven && p.record.ALLOWCVV);
}

// Each refusal throws a code and leaves the matching text in the record's errorMessage. Errors in
// the command or port fields carry a trailing " 0". An empty amount or poll field, and a FILEWRITE
// without folder and name, give PASSING DATA ERROR. Three decimals, a comma, or 21474836.48 (one
// cent past the largest 32-bit count of cents) give INVALID AMOUNT.
TEST(CustomRequest, Refusals) {
  const struct {
    const char* parameters;
    int code;
    const char* message;
  } cases[] = {
      {"", kErrParameters, "PASSING DATA ERROR 0"},
      {"|COM9", kErrParameters, "PASSING DATA ERROR 0"},
      {"TESTPARAM|", kErrParameters, "PASSING DATA ERROR 0"},
      {"NOSUCH|COM9", kErrUndefinedCommand, "UNDEFINED COMMAND"},
      {"NOSUCH", kErrUndefinedCommand, "UNDEFINED COMMAND"},
      {"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>NOSUCH</TRANSTYPE>", kErrUndefinedCommand,
       "UNDEFINED COMMAND"},
      {"SWIPEFORPIN|COM9||x|30", kErrParameters, "PASSING DATA ERROR"},
      {"SWIPEFORPIN|COM9|1.00|x|", kErrParameters, "PASSING DATA ERROR"},
      {"SWIPEFORPIN|COM9|12.345|x|30", kErrParameters, "INVALID AMOUNT"},
      {"SWIPEFORPIN|COM9|1,00|x|30", kErrParameters, "INVALID AMOUNT"},
      {"SWIPEFORPIN|COM9|21474836.48|x|30", kErrParameters, "INVALID AMOUNT"},
      {"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SWIPEFORPIN</TRANSTYPE><AMOUNT>1.234</AMOUNT>",
       kErrParameters, "INVALID AMOUNT"},
      {"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>FILEWRITE</TRANSTYPE><CONNECTTO>COM9</CONNECTTO>",
       kErrParameters, "PASSING DATA ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    const Parsed p = Parse(c.parameters);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.record.errorMessage, c.message);
  }
}

// Hour, minute and second are each written without a leading zero, so 9:05:07 gives "957". The
// text runs from three characters ("000" at midnight) to six.
TEST(CustomCommands, TimeOfDayTextHasNoLeadingZeros) {
  const struct {
    int hour, minute, second;
    const char* text;
  } cases[] = {
      {14, 30, 45, "143045"}, {9, 5, 7, "957"},   {0, 0, 0, "000"},
      {23, 59, 59, "235959"}, {10, 0, 9, "1009"},
  };
  for (const auto& c : cases) {
    // Value-initialising the tm zeroes every member; only the three read here are then set.
    std::tm t{};
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(TimeOfDayText(t), c.text);
  }
}

}  // namespace
}  // namespace zt
