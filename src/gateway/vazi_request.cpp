// The VAZI variant: the request as form text of e_ names, and the lines added to the reply for
// the host.
#include "gateway/gateway_client.h"
#include "gateway/request_elements.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

using gateway::FormField;

// The types the VAZI gateway knows in lower case; any other type is sent as it is.
struct TypeName {
  // The upper-case spelling is matched against TRANSTYPE, and the lower-case one replaces it.
  const char* upper;
  const char* lower;
};
constexpr TypeName kLowerCaseTypes[] = {
    {"SALE", "sale"}, {"PREAUTH", "preauth"}, {"STORETOKEN", "storetoken"}, {"VOID", "void"}};

// These compare against TRANSTYPE only after BuildVaziRequest has lower-cased the record's type.
constexpr const char kVaziVoid[] = "void";
constexpr const char kVaziSale[] = "sale";
constexpr const char kVaziPreauth[] = "preauth";

std::string CardData(TransactionRecord& r) {
  std::string c;
  // A void that has the gateway's id names only that id plus the auto-reversal flag and sends no
  // card data.
  if (r.TRANSTYPE == kVaziVoid && !r.UID.empty()) {
    c += FormField("e_referencetransactionid", r.UID);
    c += FormField("e_zt_emvautoreversal", "true");
    return c;
  }
  // A swiped or chip card sends the encrypted track when track3 is present, else the plain track.
  if (!r.keyedEntry) {
    c += r.track3.empty() ? FormField("e_track", r.trackData) : FormField("e_encryptedtrack", r.track3);
    // The stripped list is written back into the record, so VaziResultLines later reports the list
    // without the card-only items.
    r.emvTags = gateway::WithoutCardOnlyItems(r.emvTags);
    c += FormField("e_zt_emvtag", r.emvTags);
    if (r.ISEMVFALLBACK) c += FormField("e_zt_emvfallback", "true");
    if (r.contactless) c += FormField("e_zt_contactless", "true");
    return c;
  }
  c += r.track3.empty() ? FormField("e_cc", r.accountNumber) : FormField("e_encryptedtrack", r.track3);
  // The record holds YYMM; this form wants MMYY. A shorter expiry cannot be split and is left out.
  if (r.expiry.size() >= 4) c += FormField("e_expiration", r.expiry.substr(2, 2) + r.expiry.substr(0, 2));
  c += FormField("e_cvv2", r.cvv2);
  return c;
}

}  // namespace

// TRANSTYPE is lower-cased in the record itself for the four known types, so a later build or
// comparison sees "void", not "VOID".
std::string BuildVaziRequest(TransactionRecord& record) {
  for (const TypeName& t : kLowerCaseTypes) {
    if (record.TRANSTYPE == t.upper) {
      record.TRANSTYPE = t.lower;
      break;
    }
  }
  // This is a read-only view; only CardData, called with the record itself, changes it (emvTags).
  const TransactionRecord& r = record;
  std::string q;
  q += FormField("e_transactiontype", r.TRANSTYPE);
  q += FormField("e_gatewayidentifier1", r.ZTCLIENTID);
  q += FormField("e_gatewayidentifier2", r.ZTKEY);
  q += FormField("e_gatewayidentifier3", r.ZTUSER);
  q += FormField("e_gatewayidentifier4", r.ZTPASS);
  q += FormField("e_zt_tracenumber", r.ZTTRACE);
  q += FormField("e_ordernumber", r.INVOICE);
  q += FormField("e_zt_media", gateway::kMediaCreditCard);
  if (gateway::IsTrueText(r.REQUESTTOKEN)) q += FormField("e_requesttoken", "true");
  // A void without the gateway's id is found by its trace number, card and amount.
  const bool voidByCard = r.TRANSTYPE == kVaziVoid && r.UID.empty();
  // The amount is sent only for sale, preauth and a void without an id; every other pair is left
  // out by FormField when its value is empty.
  if (r.TRANSTYPE == kVaziSale || r.TRANSTYPE == kVaziPreauth || voidByCard)
    q += FormField("e_amount", r.AMOUNT);
  q += CardData(record);
  q += FormField("APP", r.APP);
  q += FormField("CASHDRAWERID", r.CASHDRAWERID);
  q += FormField("DEPTNAME", r.DEPTNAME);
  q += FormField("GUARACCTID", r.GUARACCTID);
  q += FormField("PATID", r.PATID);
  q += FormField("PATNAME", r.PATNAME);
  q += FormField("USERID", r.USERID);
  q += FormField("USERNAME", r.USERNAME);
  q += FormField("WORKSTATIONID", r.WORKSTATIONID);
  q += FormField("e_address1", r.ADDRESS1);
  q += FormField("e_address2", r.ADDRESS2);
  q += FormField("e_city", r.CITY);
  q += FormField("e_country", r.COUNTRY);
  q += FormField("e_county", r.COUNTY);
  q += FormField("e_name", r.NAME);
  q += FormField("e_zip", r.ZIP);
  q += FormField("e_state", r.STATE);
  q += FormField("e_email", r.EMAIL);
  q += FormField("e_phone", r.PHONE);
  q += FormField("CUSTOMERNAME", r.CUSTOMERNAME);
  q += FormField("DESCRIPTION", r.DESCRIPTION);
  q += FormField("SOURCE", r.SOURCE);
  q += FormField("SOURCEVERSION", r.sourceVersion);
  q += FormField("CUSTOMDATA", r.CUSTOMDATA);
  q += FormField("DEVICESN", r.serialNumber);
  if (r.encryptionMode) q += FormField("ENCTYPE", "ONGUARD");
  q += FormField("ZTCUSTOMID1", r.ZTCUSTOMID1);
  q += FormField("ZTCUSTOMID2", r.ZTCUSTOMID2);
  q += FormField("ZTCUSTOMID3", r.ZTCUSTOMID3);
  return q;
}

// These lines are appended raw, with no form encoding, one name=value per line.
std::string VaziResultLines(const TransactionRecord& record) {
  std::string lines;
  lines += "e_name=" + record.NAME + "\n";
  lines += "EXPYYMM=" + record.expiry + "\n";
  lines += std::string("ISDEBIT=") + (record.ISDEBIT ? "1" : "0") + "\n";
  lines += std::string("ISEMV=") + (record.chipRead ? "1" : "0") + "\n";
  if (record.chipRead) lines += "e_zt_emvtag=" + record.emvTags + "\n";
  const std::string& account = record.accountNumber;
  // More than 8 characters means the first four and last four never overlap; for 16 digits they
  // are substr(0,4) and substr(12).
  if (account.size() > 8) {
    lines += "FIRSTFOUR=" + account.substr(0, 4) + "\n";
    lines += "LASTFOUR=" + account.substr(account.size() - 4) + "\n";
  }
  return lines;
}

}  // namespace zt
