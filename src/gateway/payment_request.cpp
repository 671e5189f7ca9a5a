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

using gateway::AlwaysElement;
using gateway::Element;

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

std::string TransactionHeader(const TransactionRecord& r) {
  std::string h = "<TRANSACTIONHEADER>";
  h += gateway::kVersionElement;
  h += AlwaysElement("ZTUSER", r.ZTUSER);
  h += AlwaysElement("ZTPASS", r.ZTPASS);
  h += AlwaysElement("ZTCLIENTID", r.ZTCLIENTID);
  h += AlwaysElement("ZTKEY", r.ZTKEY);
  h += Element("AUTHTOKEN", r.AUTHTOKEN);
  // The gateway knows a refund as a credit.
  h += AlwaysElement("ZTTRANSACTIONTYPE",
                     r.TRANSTYPE == gateway::kTypeRefund ? gateway::kTypeCredit : r.TRANSTYPE);
  if (r.TRANSTYPE == gateway::kTypeForce) {
    h += Element("AUTHCODE", r.AUTHCODE);
    h += Element("ZTUNIQUEID", r.UID);
  }
  h += AlwaysElement("ZTSALEAMOUNT", NetSaleAmount(r));
  h += Element("ZTINVOICENUMBER", r.INVOICE);
  h += Element("ZTTRACE", r.ZTTRACE);
  const bool cardAbsent = !r.TOKEN.empty() || r.TRANSTYPE == gateway::kTypeVoid ||
                          IsBatchType(r.TRANSTYPE) || r.TRANSTYPE == gateway::kTypeRefund;
  h += AlwaysElement("CARDPRESENT", cardAbsent ? "FALSE" : "TRUE");
  h += Element("ADJTAXRATE", r.ADJTAXRATE);
  h += Element("DISABLECF", r.DISABLECF);
  h += Element("CURRENCY", r.CURRENCY);
  h += "</TRANSACTIONHEADER>";
  return h;
}

std::string ExpiryElements(const TransactionRecord& r) {
  // The record holds YYMM; the gateway wants month and year apart.
  if (r.expiry.size() < 4) return {};
  return Element("EXP_MM", r.expiry.substr(2, 2)) + Element("EXP_YY", r.expiry.substr(0, 2));
}

std::string KeyedCard(const TransactionRecord& r) {
  return Element("CARDNUMBER", r.accountNumber) + ExpiryElements(r) + Element("CVV2", r.cvv2);
}

std::string CardData(const TransactionRecord& r) {
  std::string c;
  if (!IsVoidOrRefund(r.TRANSTYPE)) {
    if (r.keyedEntry) {
      c += KeyedCard(r);
    } else {
      c += Element("TRACK1", r.track1);
      c += Element("TRACK2", r.track2);
      c += Element("DEBITPIN", r.pinBlock);
      c += Element("DEBITKSN", r.pinKsn);
    }
    c += Element("TRACK3", r.track3);
    return c;
  }
  if (r.emvAutoReversal) {
    c += "<EMVAUTOREVERSAL>TRUE</EMVAUTOREVERSAL>";
    c += Element("ZTUNIQUEID", r.UID);
    c += Element("TRACK1", r.track1);
    c += Element("TRACK2", r.track2);
    // A keyed card has no tracks: its number and expiry name it (never its CVV2).
    if (r.keyedEntry && r.UID.empty())
      c += Element("CARDNUMBER", r.accountNumber) + ExpiryElements(r);
  } else {
    c += "<EMVAUTOREVERSAL>FALSE</EMVAUTOREVERSAL>";
    if (!r.UID.empty()) {
      c += Element("ZTUNIQUEID", r.UID);
    } else if (r.keyedEntry) {
      c += KeyedCard(r);
    }
  }
  c += Element("TRACK3", r.track3);
  c += Element("REASONCODE", r.reasonCode);
  return c;
}

std::string CustomerBlock(TransactionRecord& r) {
  std::string c = "<CUSTOMER>";
  c += Element("ACCHOLDERNAME", r.NAME);
  c += Element("ZTCID", r.ZTCID);
  if (gateway::IsTrueText(r.ADDCUSTOMER)) c += "<ADDCUSTOMER>TRUE</ADDCUSTOMER>";
  if (gateway::IsTrueText(r.REQUESTTOKEN)) c += "<REQUESTTOKEN>TRUE</REQUESTTOKEN>";
  c += Element("EMAIL", r.EMAIL);
  c += Element("ADDRESS1", r.ADDRESS1);
  c += Element("ADDRESS2", r.ADDRESS2);
  c += Element("CITY", r.CITY);
  c += Element("COUNTRY", r.COUNTRY);
  c += Element("COUNTY", r.COUNTY);
  c += Element("STATE", r.STATE);
  c += Element("ZIP", r.ZIP);
  c += Element("PRIMARYPHONE", r.PHONE);
  c += AlwaysElement("ZTMEDIA", gateway::kMediaCreditCard);
  c += Element("ZTTOKEN", r.TOKEN);
  c += CardData(r);
  if (!r.emvTags.empty()) {
    r.emvTags = gateway::WithoutCardOnlyItems(r.emvTags);
    c += Element("EMVTAG", r.emvTags);
  }
  if (r.ISEMVFALLBACK) c += "<EMVFALLBACK>TRUE</EMVFALLBACK>";
  if (r.contactless) c += "<CONTACTLESS>TRUE</CONTACTLESS>";
  if (r.quickChipMode) c += "<QUICKCHIP>TRUE</QUICKCHIP>";
  c += XmlElement("DETAILITEMS", gateway::MarkupValue(r.DETAILITEMS));
  c += XmlElement("DETAILRECORDS", gateway::MarkupValue(r.DETAILRECORDS));
  c += Element("CUSTOMERNAME", r.CUSTOMERNAME);
  c += Element("MRN", r.MRN);
  c += Element("DESCRIPTION", r.DESCRIPTION);
  c += Element("SOURCE", r.SOURCE);
  c += Element("SOURCEVERSION", r.sourceVersion);
  c += Element("CUSTOMDATA", r.CUSTOMDATA);
  c += Element("DEVICESN", r.serialNumber);
  c += Element("ZTCUSTOMID1", r.ZTCUSTOMID1);
  c += Element("ZTCUSTOMID2", r.ZTCUSTOMID2);
  c += Element("ZTCUSTOMID3", r.ZTCUSTOMID3);
  if (r.encryptionMode) c += "<ENCTYPE>ONGUARD</ENCTYPE>";
  c += "</CUSTOMER>";
  return c;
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
    std::string request = gateway::kXmlDeclaration;
    request += "<PAYMENTREQUEST>";
    request += TransactionHeader(record);
    if (!IsBatchType(record.TRANSTYPE)) request += CustomerBlock(record);
    request += "</PAYMENTREQUEST>";
    return request;
  } catch (const FlowError&) {
    record.errorMessage = gateway::kMessageGenerateXml;
    throw FlowError(kErrGenerateXml);
  }
}

}  // namespace zt
