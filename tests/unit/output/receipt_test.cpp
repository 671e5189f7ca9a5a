/*
 * Checks the receipts BuildReceipt makes from a record and the gateway's tagged reply. It copies
 * reply values into the record. When RECEIPT is set it writes the header, sale lines, EMV details
 * and signature line into Receipts/, in a file named from the unique id and the time. The fixture
 * pins the clock and clears the merchant settings so the default header applies. Each test also
 * runs in its own work directory.
 */
#include "output/receipt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/pinned_clock.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

// 30 May 2024, 14:03:59 local time.
std::time_t PinnedTime() { return test::LocalMoment(2024, 5, 30, 14, 3, 59); }

// Files in Receipts/, by name.
std::vector<std::string> ReceiptFiles(const test::ScopedWorkDir& dir) {
  // The order of directory_iterator is not fixed; the tests compare whole lists only when a single
  // file is expected.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "Receipts"))
    names.push_back(entry.path().filename().string());
  return names;
}

// The header with the merchant settings unset and the clock pinned. The date line is
// month/day/year with a 24-hour time.
const char kHeader[] =
    "******************************\n"
    "Test Merchant\n"
    "123 Test Street\n"
    "Testville, TS 00000\n"
    "05/30/2024 14:03:59\n"
    "MID:123456789012\n"
    "TID:12345678\n";
const char kFooter[] =
    "MERCHANT COPY / CUSTOMER COPY\n"
    "Refund Policy: Per merchant terms and conditions\n"
    "******************************\n";

// A chip sale's terminal data: CVM results, application name "VISA CREDIT", and the final tags.
const char kEmvTags[] = "T9F34:1E0300;T9F12:5649534120435245444954;T50:5649534120;";
// The update tags supply the AID, TVR, IAD, TSI and ARC lines. T5A supplies the card number that
// the Card line shows masked.
const char kUpdateTags[] =
    "T5A:4111111111111111;T84:A0000000031010;T95:0000008000;T9F10:06010A03A00000;T9B:E800;"
    "T8A:3030;";

class Receipt : public ::testing::Test {
 protected:
  // Pinning the clock fixes both the header time and the file name. The name's time part
  // 05302024140359 is MMDDYYYY then HHMMSS.
  void SetUp() override { platform::SetNowForTesting(PinnedTime()); }
  void TearDown() override { platform::SetNowForTesting(std::nullopt); }

  TransactionRecord Sale() {
    TransactionRecord record;
    record.RECEIPT = true;
    record.TRANSTYPE = "SALE";
    record.AMOUNT = "12.50";
    return record;
  }

  test::ScopedWorkDir dir_;
  // Starting these settings unset keeps the host's own values out of the header; each
  // ScopedSetting puts them back when the test ends.
  test::ScopedSetting name_{"ZTINGENICO_MERCHANT_NAME", std::nullopt};
  test::ScopedSetting id_{"ZTINGENICO_MERCHANT_ID", std::nullopt};
};

TEST_F(Receipt, DeclinedSwipe) {
  TransactionRecord record = Sale();
  // The reply has an empty RESULT, no unique id and an account already masked. The receipt reads
  // DECLINED with Fallback entry and Card auth mode. No Invoice line appears because no
  // ZTINVOICENUMBER came back.
  BuildReceipt(record,
               "<RESULT></RESULT><MACCOUNT>XXXXXXXXXXXX1111</MACCOUNT><CCTYPE>VISA</CCTYPE>");
  const std::string expected = std::string(kHeader) +
                               "Purchase Detail: Test Product\n"
                               "SALE\n"
                               "Card: XXXXXXXXXXXX1111\n"
                               "Card Type: VISA\n"
                               "Entry Mode: Fallback\n"
                               "Amount: USD$12.50\n"
                               "Result: DECLINED\n"
                               "Auth Mode: Card\n"
                               "\n" +
                               kFooter;
  EXPECT_EQ(dir_.ReadAll("Receipts"), expected);
  // Without ZTUNIQUEID the file stem is the fixed word "receipt".
  EXPECT_EQ(ReceiptFiles(dir_), std::vector<std::string>{"receipt_05302024140359.txt"})
      << "a reply without a unique id still names the file";
}

TEST_F(Receipt, ApprovedChipSale) {
  TransactionRecord record = Sale();
  record.emvTags = kEmvTags;
  record.emvUpdateTags = kUpdateTags;
  // The reply carries no MACCOUNT, so the Card line is the masked T5A from the update tags. The
  // CVM line comes from T9F34. An approval with an auth code shows Issuer auth mode, and the EMV
  // details block and signature line are added.
  BuildReceipt(record,
               "<RESULT>APPROVAL</RESULT><ZTUNIQUEID>U123</ZTUNIQUEID><AUTHCODE>A1B2</AUTHCODE>"
               "<AMOUNT>12.50</AMOUNT><ZTINVOICENUMBER>INV9</ZTINVOICENUMBER>"
               "<CCTYPE>VISA</CCTYPE>");
  const std::string expected = std::string(kHeader) +
                               "Invoice #:INV9\n"
                               "Purchase Detail: Test Product\n"
                               "SALE\n"
                               "Card: XXXXXXXXXXXX1111\n"
                               "Card Type: VISA\n"
                               "Entry Mode: Chip\n"
                               "CVM: SIGN (1E0300) \n"
                               "Amount: USD$12.50\n"
                               "Result: APPROVAL\n"
                               "Unique ID: U123\n"
                               "Auth Mode: Issuer\n"
                               "Auth Code: A1B2\n"
                               "\n"
                               "EMV Details:\n"
                               "VISA CREDIT\n"
                               "AID:A0000000031010\n"
                               "TVR:0000008000\n"
                               "IAD:06010A03A00000\n"
                               "TSI:E800\n"
                               "ARC:00\n"
                               "\n"
                               "x_____________________________\n"
                               "\n" +
                               kFooter;
  EXPECT_EQ(dir_.ReadAll("Receipts"), expected);
  EXPECT_EQ(ReceiptFiles(dir_), std::vector<std::string>{"U123_05302024140359.txt"});
}

// The CVM line repeats the T9F34 value in brackets after its text. In these cases the signature
// line appears only for codes whose text includes SIGN.
TEST_F(Receipt, CvmLineAndSignature) {
  struct Case {
    std::string cvm, line;
    bool signature;
    std::string why;
  } cases[] = {
      {"1E0300", "CVM: SIGN (1E0300) \n", true, "signature"},
      {"420300", "CVM: ONLINE PIN VERIFIED (420300) \n", false, "online PIN needs no signature"},
      {"410301", "CVM: PIN VERIFIED FAILED (410301) \n", false, "result byte 01 is a failure"},
      {"1F0302", "CVM: NO CVM (1F0302) \n", false, "no CVM"},
      {"030000", "CVM: PIN VERIFIED AND SIGN (030000) \n", true, "PIN and signature"},
  };
  for (const Case& c : cases) {
    test::ScopedWorkDir dir;
    TransactionRecord record = Sale();
    // Only T9F34 is set, so the CVM line and the signature line follow from it alone.
    record.emvTags = "T9F34:" + c.cvm + ";";
    BuildReceipt(record, "<RESULT>APPROVAL</RESULT><AMOUNT>12.50</AMOUNT>");
    const std::string text = dir.ReadAll("Receipts");
    EXPECT_NE(text.find(c.line), std::string::npos) << c.why << "\n" << text;
    // Compares presence with the expected flag, so an unwanted signature line fails as well as a
    // missing one.
    EXPECT_EQ(text.find("x____") != std::string::npos, c.signature) << c.why;
  }
}

// The result reads PARTIAL APPROVAL, and the amount line shows the reply amount, only for an
// APPROVAL whose amount is smaller than the record's 12.50. "12.5" counts as equal. A missing
// amount or a DECLINED reply keeps the record's amount.
TEST_F(Receipt, PartialApproval) {
  struct Case {
    std::string reply, amountLine, resultLine, why;
  } cases[] = {
      {"<RESULT>APPROVAL</RESULT><AMOUNT>5.00</AMOUNT>", "Amount: USD$5.00\n",
       "Result: PARTIAL APPROVAL\n", "less than asked"},
      {"<RESULT>APPROVAL</RESULT><AMOUNT>12.5</AMOUNT>", "Amount: USD$12.50\n",
       "Result: APPROVAL\n", "the same amount written differently"},
      {"<RESULT>APPROVAL</RESULT>", "Amount: USD$12.50\n", "Result: APPROVAL\n",
       "a reply without an amount"},
      {"<RESULT>DECLINED</RESULT><AMOUNT>5.00</AMOUNT>", "Amount: USD$12.50\n",
       "Result: DECLINED\n", "only an approval can be partial"},
  };
  for (const Case& c : cases) {
    test::ScopedWorkDir dir;
    TransactionRecord record = Sale();
    BuildReceipt(record, c.reply);
    const std::string text = dir.ReadAll("Receipts");
    EXPECT_NE(text.find(c.amountLine), std::string::npos) << c.why << "\n" << text;
    EXPECT_NE(text.find(c.resultLine), std::string::npos) << c.why << "\n" << text;
  }
}

// Without RECEIPT, BuildReceipt still overwrites INVOICE, UID, AUTHCODE and gatewayResult from the
// reply. It empties those the reply lacks and writes no file.
TEST_F(Receipt, WithoutReceiptOnlyCopiesReplyValues) {
  TransactionRecord record = Sale();
  record.RECEIPT = false;
  record.INVOICE = "HOST-INVOICE";
  record.UID = "OLD";
  record.AUTHCODE = "OLDCODE";
  BuildReceipt(record, "<RESULT>APPROVAL</RESULT><ZTUNIQUEID>U7</ZTUNIQUEID>");
  EXPECT_EQ(record.INVOICE, "") << "absent in the reply: emptied";
  EXPECT_EQ(record.UID, "U7");
  EXPECT_EQ(record.AUTHCODE, "");
  EXPECT_EQ(record.gatewayResult, "APPROVAL");
  EXPECT_TRUE(ReceiptFiles(dir_).empty());
}

// Both builds run at the same pinned second with the same id, so they name the same file. The
// second receipt is appended, giving the first text twice.
TEST_F(Receipt, SameIdWithinOneSecondAppendsToOneFile) {
  const std::string reply = "<RESULT>APPROVAL</RESULT><ZTUNIQUEID>U5</ZTUNIQUEID>";
  TransactionRecord first = Sale();
  BuildReceipt(first, reply);
  const std::string once = dir_.ReadAll("Receipts");
  TransactionRecord second = Sale();
  BuildReceipt(second, reply);
  EXPECT_EQ(ReceiptFiles(dir_).size(), 1u);
  EXPECT_EQ(dir_.ReadAll("Receipts"), once + once);
}

// ReceiptFileStem keeps letters, digits, "-" and "_" and drops every other byte. It falls back to
// "receipt" when nothing is left. Traced: "..\\..\\C:y" gives "Cy" and ".." gives "receipt".
TEST_F(Receipt, FileNameStaysInsideReceipts) {
  struct Case {
    std::string uid, stem, why;
  } cases[] = {
      {"A-1_b9", "A-1_b9", "letters, digits, - and _ stay"},
      {"../../x", "x", "no way up"},
      {"..\\..\\C:y", "Cy", "no Windows path either"},
      {"/etc/z", "etcz", "no absolute path"},
      {"..", "receipt", "nothing left gives the fixed name"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReceiptFileStem(c.uid), c.stem) << c.why;

  TransactionRecord record = Sale();
  BuildReceipt(record, "<RESULT>APPROVAL</RESULT><ZTUNIQUEID>../escaped</ZTUNIQUEID>");
  EXPECT_EQ(ReceiptFiles(dir_), std::vector<std::string>{"escaped_05302024140359.txt"});
  // Every top-level entry of the work directory must be a folder, so no receipt landed beside
  // Receipts.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_TRUE(entry.is_directory()) << "file outside Receipts: " << entry.path();
  // Only the file name is cleaned; the record keeps the raw id.
  EXPECT_EQ(record.UID, "../escaped") << "the receipt text keeps the id as the gateway sent it";
}

// A 16-digit number in the clear keeps its last four behind twelve X. A number already masked, or
// only four digits long, is printed as sent.
TEST_F(Receipt, CardNumberIsNeverPrintedInFull) {
  struct Case {
    std::string maccount, line, why;
  } cases[] = {
      {"4111111111111111", "Card: XXXXXXXXXXXX1111\n", "a number in the clear is masked"},
      {"411111XXXXXX1111", "Card: 411111XXXXXX1111\n", "a masked number stays"},
      {"1111", "Card: 1111\n", "last four only"},
  };
  for (const Case& c : cases) {
    test::ScopedWorkDir dir;
    TransactionRecord record = Sale();
    BuildReceipt(record, "<RESULT>APPROVAL</RESULT><MACCOUNT>" + c.maccount + "</MACCOUNT>");
    const std::string text = dir.ReadAll("Receipts");
    EXPECT_NE(text.find(c.line), std::string::npos) << c.why << "\n" << text;
    // The full number must appear nowhere in the receipt, not only on the Card line.
    EXPECT_EQ(text.find("4111111111111111"), std::string::npos) << c.why;
  }
}

// The settings replace the name and MID header lines, and the name is also copied into
// record.merchantName.
TEST_F(Receipt, MerchantValuesComeFromSettings) {
  test::ScopedSetting name("ZTINGENICO_MERCHANT_NAME", "Corner Shop");
  test::ScopedSetting id("ZTINGENICO_MERCHANT_ID", "998877665544");
  TransactionRecord record = Sale();
  BuildReceipt(record, "<RESULT>APPROVAL</RESULT>");
  const std::string text = dir_.ReadAll("Receipts");
  EXPECT_NE(text.find("*\nCorner Shop\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMID:998877665544\n"), std::string::npos) << text;
  EXPECT_EQ(record.merchantName, "Corner Shop");
}

TEST(ReceiptFolder, MissingFolderLeavesReceiptUnsaved) {
  // Only Logs exists. BuildReceipt does not create Receipts but still traces a SAVERECEIPT line.
  test::ScopedWorkDir dir(/*withLogs=*/true, /*withReceipts=*/false);
  TransactionRecord record;
  record.RECEIPT = true;
  BuildReceipt(record, "<RESULT>APPROVAL</RESULT><ZTUNIQUEID>U1</ZTUNIQUEID>");
  EXPECT_FALSE(fs::exists(dir.path() / "Receipts"));
  // This test has no fixture, so the clock is not pinned; the check stops at "U1_" because the
  // time part varies.
  EXPECT_NE(dir.ReadAll("Logs").find("[ZTINGENICO] SAVERECEIPT:U1_"), std::string::npos);
}

}  // namespace
}  // namespace zt
