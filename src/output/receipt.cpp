/*
 * Builds the plain-text receipt of a finished transaction and saves it to a file. BuildReceipt
 * copies the gateway reply's result fields and the merchant settings into the record. When the
 * record asks for a receipt, ComposeReceipt lays out the lines and SaveReceipt appends them to a
 * file named from the unique id and the local time. ComposeReceipt reads the record, the reply's
 * tag values and the terminal's two EMV tag lists. It may rewrite the record's result and amount
 * for a partial approval, so it must run after BuildReceipt's copy.
 */
#include "output/receipt.h"

#include <cctype>

#include "output/output_folder.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {

namespace {

// Merchant data printed on every receipt; a deployment sets its own through the environment.
struct MerchantSetting {
  const char* name;
  const char* fallback;
};
const MerchantSetting kMerchantName{"ZTINGENICO_MERCHANT_NAME", "Test Merchant"};
const MerchantSetting kMerchantAddress1{"ZTINGENICO_MERCHANT_ADDRESS1", "123 Test Street"};
const MerchantSetting kMerchantAddress2{"ZTINGENICO_MERCHANT_ADDRESS2", "Testville, TS 00000"};
const MerchantSetting kMerchantId{"ZTINGENICO_MERCHANT_ID", "123456789012"};
const MerchantSetting kTerminalId{"ZTINGENICO_TERMINAL_ID", "12345678"};

// Each call asks platform::Setting again with the name and its fallback; nothing is cached here.
std::string Read(const MerchantSetting& setting) {
  return platform::Setting(setting.name, setting.fallback);
}

const char kReceiptFolder[] = "Receipts";
const char kDefaultStem[] = "receipt";
const char kReceiptExtension[] = ".txt";
const char kFileTimePattern[] = "%m%d%Y%H%M%S";
const char kPrintedTimePattern[] = "%m/%d/%Y %X";
const char kStars[] = "******************************";
const char kSignature[] = "x_____________________________";
const char kApproval[] = "APPROVAL";
const char kPartialApproval[] = "PARTIAL APPROVAL";

// Tags read from the terminal's EMV lists.
const char kTag9F34CvmResults[] = "T9F34";
const char kTag9F12AppPreferredName[] = "T9F12";
const char kTag50AppLabel[] = "T50";
const char kTag5AAccountNumber[] = "T5A";
const char kTag84DedicatedFileName[] = "T84";
const char kTag95Tvr[] = "T95";
const char kTag9F10IssuerAppData[] = "T9F10";
const char kTag9BTsi[] = "T9B";
const char kTag8AResponseCode[] = "T8A";

// CVM method (low digit of the first CVM Results byte) -> text, and whether a signature line
// is still wanted.
struct CvmRow {
  char digit;
  const char* text;
  bool needsSignature;
};
const CvmRow kCvmTable[] = {
    {'0', "Fail CVM", true},
    {'1', "PIN VERIFIED", false},
    {'2', "ONLINE PIN VERIFIED", false},
    {'3', "PIN VERIFIED AND SIGN", true},
    {'4', "PIN VERIFIED", false},
    {'5', "PIN VERIFIED AND SIGN", true},
    {'E', "SIGN", true},
    {'F', "NO CVM", false},
};
const char kCvmResultFailed[] = "01";
const char kCvmFailedSuffix[] = " FAILED";

// A masked number shows at most the first six and the last four digits; more digits than that
// mean the number came in the clear.
constexpr int kMostVisibleDigits = 10;
constexpr std::size_t kVisibleTail = 4;
constexpr std::size_t kMaskLength = 12;

// Counts only digits, so mask characters and separators do not count: "4111XXXXXX1111" has 8
// digits and is printed as is, while "4111111111111111" has 16 and becomes "XXXXXXXXXXXX1111".
std::string AccountForReceipt(const std::string& account) {
  int digits = 0;
  for (unsigned char c : account)
    if (std::isdigit(c)) ++digits;
  return digits > kMostVisibleDigits ? MaskAccountNumber(account) : account;
}

// When both amounts normalize to something non-empty, the normalized forms are compared, so two
// spellings that normalize alike count as equal; otherwise the raw strings must match exactly.
bool SameAmount(const std::string& a, const std::string& b) {
  const std::string na = NormalizeAmount(a), nb = NormalizeAmount(b);
  if (!na.empty() && !nb.empty()) return na == nb;
  return a == b;
}

}  // namespace

// Every input longer than four characters gives sixteen characters, whatever its length: "12345"
// gives "XXXXXXXXXXXX2345".
std::string MaskAccountNumber(const std::string& account) {
  if (account.size() <= kVisibleTail) return account;
  return std::string(kMaskLength, 'X') + account.substr(account.size() - kVisibleTail);
}

// Takes the second hex character, upper-cased so that "1e" matches 'E', and looks it up in
// kCvmTable; an unknown digit leaves the text empty. Characters 4 and 5 equal to "01" add "
// FAILED". For example, "420301" gives "ONLINE PIN VERIFIED FAILED" and clears *signatureLine. The
// flag is only ever cleared, never set, and may be null.
std::string CvmText(const std::string& cvmResults, bool* signatureLine) {
  std::string text;
  if (cvmResults.size() >= 2) {
    const char digit = static_cast<char>(std::toupper(static_cast<unsigned char>(cvmResults[1])));
    for (const CvmRow& row : kCvmTable) {
      if (row.digit != digit) continue;
      text = row.text;
      if (!row.needsSignature && signatureLine) *signatureLine = false;
      break;
    }
  }
  if (SafeSubstr(cvmResults, 4, 2) == kCvmResultFailed) text += kCvmFailedSuffix;
  return text;
}

// "../A b" keeps "Ab", while "", "/" and "..." all fall back to "receipt".
std::string ReceiptFileStem(const std::string& name) {
  std::string stem;
  // ASCII only, whatever the process's locale calls a letter.
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_')
      stem.push_back(c);
  return stem.empty() ? kDefaultStem : stem;
}

std::string ReceiptFileTitle(const std::string& name, const std::tm& local) {
  return ReceiptFileStem(name) + "_" + platform::FormatTime(local, kFileTimePattern);
}

// Joined with "/" on every platform; the folder comes from OutputFolder at the time of the call.
std::string ReceiptFilePath(const std::string& name, const std::tm& local) {
  return OutputFolder(kReceiptFolder) + "/" + ReceiptFileTitle(name, local) + kReceiptExtension;
}

std::string ComposeReceipt(TransactionRecord& record, const std::string& reply,
                           const std::tm& printedAt) {
  // No EMV tags means the card was not read as chip: the entry mode says Fallback, and the CVM and
  // EMV sections are left out.
  const bool chipData = !record.emvTags.empty();
  // Starts on; only a CVM method that needs no signature, or a declined result, turns it off.
  bool signatureLine = true;
  std::string out;
  auto line = [&out](const std::string& text) {
    out += text;
    out += '\n';
  };

  line(kStars);
  // The merchant name, MID and TID come from the record, so BuildReceipt or the caller must have
  // filled them; the address lines are read from the settings here.
  line(record.merchantName);
  line(Read(kMerchantAddress1));
  line(Read(kMerchantAddress2));
  line(platform::FormatTime(printedAt, kPrintedTimePattern));
  line("MID:" + record.merchantId);
  line("TID:" + record.terminalId);
  if (!record.INVOICE.empty()) line("Invoice #:" + record.INVOICE);
  line("Purchase Detail: Test Product");
  line(record.TRANSTYPE);

  // The gateway's MACCOUNT is preferred; without it, the card's number from tag 5A in the update
  // list is always masked.
  const std::string account = TagValue(reply, "MACCOUNT");
  line("Card: " + (account.empty()
                       ? MaskAccountNumber(TagListValue(record.emvUpdateTags, kTag5AAccountNumber))
                       : AccountForReceipt(account)));
  line("Card Type: " + TagValue(reply, "CCTYPE"));
  if (!chipData)
    line("Entry Mode: Fallback");
  else
    line(record.contactless ? "Entry Mode: Contactless" : "Entry Mode: Chip");

  if (chipData) {
    const std::string cvm = TagListValue(record.emvTags, kTag9F34CvmResults);
    if (!cvm.empty()) line("CVM: " + CvmText(cvm, &signatureLine) + " (" + cvm + ") ");
  }

  // The gateway approved less than was asked: the receipt shows what was approved. A reply
  // without an amount says nothing about a partial approval.
  const std::string replyAmount = TagValue(reply, "AMOUNT");
  // Only an exact "APPROVAL" is downgraded. For example, with record AMOUNT "20.00", reply AMOUNT
  // "15.00" and result "APPROVAL", the record gets "PARTIAL APPROVAL" and "15.00", and the caller
  // keeps both.
  if (!replyAmount.empty() && !SameAmount(replyAmount, record.AMOUNT) &&
      record.gatewayResult == kApproval) {
    record.gatewayResult = kPartialApproval;
    record.AMOUNT = replyAmount;
  }
  line("Amount: USD$" + record.AMOUNT);

  // A declined transaction needs no signature.
  if (record.gatewayResult.empty()) signatureLine = false;
  // An empty result, which is what a reply without RESULT leaves, prints as DECLINED.
  line("Result: " +
       (record.gatewayResult.empty() ? std::string("DECLINED") : record.gatewayResult));
  // The auth mode follows only whether a unique id came back: without one it prints Card, with one
  // it prints the id and then Issuer.
  if (record.UID.empty()) {
    line("Auth Mode: Card");
  } else {
    line("Unique ID: " + record.UID);
    line("Auth Mode: Issuer");
  }
  if (!record.AUTHCODE.empty()) line("Auth Code: " + record.AUTHCODE);
  line("");

  if (chipData) {
    line("EMV Details:");
    // Tag 9F12 is preferred, and tag 50 is used when 9F12 gives nothing; both are hex and are
    // turned into text for printing.
    std::string appName = HexToText(TagListValue(record.emvTags, kTag9F12AppPreferredName));
    if (appName.empty()) appName = HexToText(TagListValue(record.emvTags, kTag50AppLabel));
    line(appName);
    // AID, TVR, IAD, TSI and ARC come from the update list, not from emvTags; only TSI is left out
    // when empty, while the others print with an empty value.
    line("AID:" + TagListValue(record.emvUpdateTags, kTag84DedicatedFileName));
    line("TVR:" + TagListValue(record.emvUpdateTags, kTag95Tvr));
    line("IAD:" + TagListValue(record.emvUpdateTags, kTag9F10IssuerAppData));
    const std::string tsi = TagListValue(record.emvUpdateTags, kTag9BTsi);
    if (!tsi.empty()) line("TSI:" + tsi);
    line("ARC:" + HexToText(TagListValue(record.emvUpdateTags, kTag8AResponseCode)));
    line("");
  }
  if (signatureLine) {
    line(kSignature);
    line("");
  }
  line("MERCHANT COPY / CUSTOMER COPY");
  line("Refund Policy: Per merchant terms and conditions");
  line(kStars);
  return out;
}

void SaveReceipt(const std::string& name, const std::string& text) {
  try {
    // One local time serves both the trace line and the path, so the two name the same file.
    const std::tm local = platform::LocalTime(platform::Now());
    WriteTrace("SAVERECEIPT:" + ReceiptFileTitle(name, local));
    const std::string path = ReceiptFilePath(name, local);
    // A missing folder or a failed open leaves the receipt unsaved, on purpose silently.
    platform::AppendToFile(path, text);
  } catch (...) {
    // Any exception while naming or writing becomes FlowError(kErrSaveReceipt) after a trace line,
    // so the caller sees only that code.
    WriteTrace("SAVERECEIPT ERROR");
    throw FlowError(kErrSaveReceipt);
  }
}

// The reply's values are copied before the RECEIPT check, so the record carries INVOICE, UID,
// AUTHCODE and the result even when no receipt is wanted.
void BuildReceipt(TransactionRecord& record, const std::string& reply) {
  record.merchantName = Read(kMerchantName);
  record.merchantId = Read(kMerchantId);
  record.terminalId = Read(kTerminalId);

  record.INVOICE = TagValue(reply, "ZTINVOICENUMBER");
  record.UID = TagValue(reply, "ZTUNIQUEID");
  record.AUTHCODE = TagValue(reply, "AUTHCODE");
  record.gatewayResult = TagValue(reply, "RESULT");
  if (!record.RECEIPT) return;

  const std::string text = ComposeReceipt(record, reply, platform::LocalTime(platform::Now()));
  // The UID names the file; an empty UID falls back to the "receipt" stem.
  SaveReceipt(record.UID, text);
}

}  // namespace zt
