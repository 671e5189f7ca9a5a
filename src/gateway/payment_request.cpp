// The XML payment request: one line, the transaction header and, except for batch requests,
// the customer block with the card data.
#include <cstdlib>
#include <limits>

#include "gateway/gateway_client.h"
#include "gateway/request_elements.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

using gateway::AppendAlwaysElement;
using gateway::AppendElement;

// Room for a request without card data, as one small allocation; larger ones grow as needed.
constexpr std::size_t kUsualRequestBytes = 1000;

// "12.34" -> 1234. The amounts are held as digits, ".", two digits.
long AmountCents(const std::string& amount) {
  std::string digits = amount;
  if (amount.size() >= 3) {
    digits = amount.substr(0, amount.size() - 3) + amount.substr(amount.size() - 2);
  }
  return LeadingNumber(digits);
}

bool IsBatchType(const std::string& type) {
  return type == gateway::kTypeBatchInquiry || type == gateway::kTypeClose;
}

bool IsVoidOrRefund(const std::string& type) {
  return type == gateway::kTypeVoid || type == gateway::kTypeRefund;
}

// The request is built in one string: each part appends its elements to `out`.
void AppendTransactionHeader(std::string& out, const TransactionRecord& r) {
  out += "<TRANSACTIONHEADER>";
  out += gateway::kVersionElement;
  AppendAlwaysElement(out, "ZTUSER", r.ZTUSER);
  AppendAlwaysElement(out, "ZTPASS", r.ZTPASS);
  AppendAlwaysElement(out, "ZTCLIENTID", r.ZTCLIENTID);
  AppendAlwaysElement(out, "ZTKEY", r.ZTKEY);
  AppendElement(out, "AUTHTOKEN", r.AUTHTOKEN);
  // The gateway knows a refund as a credit.
  AppendAlwaysElement(out, "ZTTRANSACTIONTYPE",
                      r.TRANSTYPE == gateway::kTypeRefund ? gateway::kTypeCredit : r.TRANSTYPE);
  if (r.TRANSTYPE == gateway::kTypeForce) {
    AppendElement(out, "AUTHCODE", r.AUTHCODE);
    AppendElement(out, "ZTUNIQUEID", r.UID);
  }
  AppendAlwaysElement(out, "ZTSALEAMOUNT", NetSaleAmount(r));
  AppendElement(out, "ZTINVOICENUMBER", r.INVOICE);
  AppendElement(out, "ZTTRACE", r.ZTTRACE);
  const bool cardAbsent = !r.TOKEN.empty() || r.TRANSTYPE == gateway::kTypeVoid ||
                          IsBatchType(r.TRANSTYPE) || r.TRANSTYPE == gateway::kTypeRefund;
  AppendAlwaysElement(out, "CARDPRESENT", cardAbsent ? "FALSE" : "TRUE");
  AppendElement(out, "ADJTAXRATE", r.ADJTAXRATE);
  AppendElement(out, "DISABLECF", r.DISABLECF);
  AppendElement(out, "CURRENCY", r.CURRENCY);
  out += "</TRANSACTIONHEADER>";
}

void AppendExpiry(std::string& out, const TransactionRecord& r) {
  // The record holds YYMM; the gateway wants month and year apart.
  if (r.expiry.size() < 4) return;
  const std::string_view expiry = r.expiry;
  AppendElement(out, "EXP_MM", expiry.substr(2, 2));
  AppendElement(out, "EXP_YY", expiry.substr(0, 2));
}

void AppendKeyedCard(std::string& out, const TransactionRecord& r) {
  AppendElement(out, "CARDNUMBER", r.accountNumber);
  AppendExpiry(out, r);
  AppendElement(out, "CVV2", r.cvv2);
}

void AppendCardData(std::string& out, const TransactionRecord& r) {
  if (!IsVoidOrRefund(r.TRANSTYPE)) {
    if (r.keyedEntry) {
      AppendKeyedCard(out, r);
    } else {
      AppendElement(out, "TRACK1", r.track1);
      AppendElement(out, "TRACK2", r.track2);
      AppendElement(out, "DEBITPIN", r.pinBlock);
      AppendElement(out, "DEBITKSN", r.pinKsn);
    }
    AppendElement(out, "TRACK3", r.track3);
    return;
  }
  if (r.emvAutoReversal) {
    out += "<EMVAUTOREVERSAL>TRUE</EMVAUTOREVERSAL>";
    AppendElement(out, "ZTUNIQUEID", r.UID);
    AppendElement(out, "TRACK1", r.track1);
    AppendElement(out, "TRACK2", r.track2);
    // A keyed card has no tracks: its number and expiry name it (never its CVV2).
    if (r.keyedEntry && r.UID.empty()) {
      AppendElement(out, "CARDNUMBER", r.accountNumber);
      AppendExpiry(out, r);
    }
  } else {
    out += "<EMVAUTOREVERSAL>FALSE</EMVAUTOREVERSAL>";
    if (!r.UID.empty()) {
      AppendElement(out, "ZTUNIQUEID", r.UID);
    } else if (r.keyedEntry) {
      AppendKeyedCard(out, r);
    }
  }
  AppendElement(out, "TRACK3", r.track3);
  AppendElement(out, "REASONCODE", r.reasonCode);
}

void AppendCustomerBlock(std::string& out, TransactionRecord& r) {
  out += "<CUSTOMER>";
  AppendElement(out, "ACCHOLDERNAME", r.NAME);
  AppendElement(out, "ZTCID", r.ZTCID);
  if (gateway::IsTrueText(r.ADDCUSTOMER)) out += "<ADDCUSTOMER>TRUE</ADDCUSTOMER>";
  if (gateway::IsTrueText(r.REQUESTTOKEN)) out += "<REQUESTTOKEN>TRUE</REQUESTTOKEN>";
  AppendElement(out, "EMAIL", r.EMAIL);
  AppendElement(out, "ADDRESS1", r.ADDRESS1);
  AppendElement(out, "ADDRESS2", r.ADDRESS2);
  AppendElement(out, "CITY", r.CITY);
  AppendElement(out, "COUNTRY", r.COUNTRY);
  AppendElement(out, "COUNTY", r.COUNTY);
  AppendElement(out, "STATE", r.STATE);
  AppendElement(out, "ZIP", r.ZIP);
  AppendElement(out, "PRIMARYPHONE", r.PHONE);
  AppendAlwaysElement(out, "ZTMEDIA", gateway::kMediaCreditCard);
  AppendElement(out, "ZTTOKEN", r.TOKEN);
  AppendCardData(out, r);
  if (!r.emvTags.empty()) {
    r.emvTags = gateway::WithoutCardOnlyItems(r.emvTags);
    AppendElement(out, "EMVTAG", r.emvTags);
  }
  if (r.ISEMVFALLBACK) out += "<EMVFALLBACK>TRUE</EMVFALLBACK>";
  if (r.contactless) out += "<CONTACTLESS>TRUE</CONTACTLESS>";
  if (r.quickChipMode) out += "<QUICKCHIP>TRUE</QUICKCHIP>";
  if (!r.DETAILITEMS.empty()) out += XmlElement("DETAILITEMS", gateway::MarkupValue(r.DETAILITEMS));
  if (!r.DETAILRECORDS.empty())
    out += XmlElement("DETAILRECORDS", gateway::MarkupValue(r.DETAILRECORDS));
  AppendElement(out, "CUSTOMERNAME", r.CUSTOMERNAME);
  AppendElement(out, "MRN", r.MRN);
  AppendElement(out, "DESCRIPTION", r.DESCRIPTION);
  AppendElement(out, "SOURCE", r.SOURCE);
  AppendElement(out, "SOURCEVERSION", r.sourceVersion);
  AppendElement(out, "CUSTOMDATA", r.CUSTOMDATA);
  AppendElement(out, "DEVICESN", r.serialNumber);
  AppendElement(out, "ZTCUSTOMID1", r.ZTCUSTOMID1);
  AppendElement(out, "ZTCUSTOMID2", r.ZTCUSTOMID2);
  AppendElement(out, "ZTCUSTOMID3", r.ZTCUSTOMID3);
  if (r.encryptionMode) out += "<ENCTYPE>ONGUARD</ENCTYPE>";
  out += "</CUSTOMER>";
}

}  // namespace

std::string CentsText(long long cents) {
  const bool negative = cents < 0;
  // Written through unsigned arithmetic so that the most negative value has a magnitude too.
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(cents)
                                                : static_cast<unsigned long long>(cents);
  std::string digits = std::to_string(magnitude);
  // Below ten cents the point needs a zero in front of the one digit: 5 -> "0.05".
  if (magnitude < 10) digits = "00" + digits;
  digits.insert(digits.size() - 2, ".");
  return negative ? "-" + digits : digits;
}

std::string NetSaleAmount(const TransactionRecord& record) {
  // Sent before tax and adjustment: the gateway adds them itself.
  // 64 bits: the difference of two 32-bit amounts does not fit a 32-bit long (Windows).
  long long net = AmountCents(record.AMOUNT);
  for (const std::string* part : {&record.ADJAMOUNT, &record.TAXAMOUNT}) {
    // Saturate rather than overflow on absurdly long amounts.
    const long cents = AmountCents(*part);
    if (cents > 0 && net < std::numeric_limits<long long>::min() + cents) {
      net = std::numeric_limits<long long>::min();
    } else if (cents < 0 && net > std::numeric_limits<long long>::max() + cents) {
      net = std::numeric_limits<long long>::max();
    } else {
      net -= cents;
    }
  }
  return CentsText(net);
}

std::string BuildPaymentRequest(TransactionRecord& record) {
  try {
    std::string request;
    request.reserve(kUsualRequestBytes);
    request += gateway::kXmlDeclaration;
    request += "<PAYMENTREQUEST>";
    AppendTransactionHeader(request, record);
    if (!IsBatchType(record.TRANSTYPE)) AppendCustomerBlock(request, record);
    request += "</PAYMENTREQUEST>";
    return request;
  } catch (const FlowError&) {
    record.errorMessage = gateway::kMessageGenerateXml;
    throw FlowError(kErrGenerateXml);
  }
}

}  // namespace zt
