// The VAZI variant: the request as form text of e_ names, and the lines added to the reply for
// the host.
#include "gateway/gateway_client.h"
#include "gateway/request_elements.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

// The types the VAZI gateway knows in lower case; any other type is sent as it is.
struct TypeName {
  const char* upper;
  const char* lower;
};
constexpr TypeName kLowerCaseTypes[] = {
    {"SALE", "sale"}, {"PREAUTH", "preauth"}, {"STORETOKEN", "storetoken"}, {"VOID", "void"}};

constexpr const char kVaziVoid[] = "void";
constexpr const char kVaziSale[] = "sale";
constexpr const char kVaziPreauth[] = "preauth";

std::string CardData(TransactionRecord& r) {
  std::string c;
  if (r.TRANSTYPE == kVaziVoid && !r.UID.empty()) {
    c += FormPair("e_referencetransactionid", r.UID);
    c += FormPair("e_zt_emvautoreversal", "true");
    return c;
  }
  if (!r.keyedEntry) {
    c += r.track3.empty() ? FormPair("e_track", r.trackData) : FormPair("e_encryptedtrack", r.track3);
    r.emvTags = gateway::WithoutCardOnlyItems(r.emvTags);
    c += FormPair("e_zt_emvtag", r.emvTags);
    if (r.ISEMVFALLBACK) c += FormPair("e_zt_emvfallback", "true");
    if (r.contactless) c += FormPair("e_zt_contactless", "true");
    return c;
  }
  c += r.track3.empty() ? FormPair("e_cc", r.accountNumber) : FormPair("e_encryptedtrack", r.track3);
  // The record holds YYMM; this form wants MMYY. A shorter expiry cannot be split and is left out.
  if (r.expiry.size() >= 4) c += FormPair("e_expiration", r.expiry.substr(2, 2) + r.expiry.substr(0, 2));
  c += FormPair("e_cvv2", r.cvv2);
  return c;
}

}  // namespace

std::string BuildVaziRequest(TransactionRecord& record) {
  for (const TypeName& t : kLowerCaseTypes) {
    if (record.TRANSTYPE == t.upper) {
      record.TRANSTYPE = t.lower;
      break;
    }
  }
  const TransactionRecord& r = record;
  std::string q;
  q += FormPair("e_transactiontype", r.TRANSTYPE);
  q += FormPair("e_gatewayidentifier1", r.ZTCLIENTID);
  q += FormPair("e_gatewayidentifier2", r.ZTKEY);
  q += FormPair("e_gatewayidentifier3", r.ZTUSER);
  q += FormPair("e_gatewayidentifier4", r.ZTPASS);
  q += FormPair("e_zt_tracenumber", r.ZTTRACE);
  q += FormPair("e_ordernumber", r.INVOICE);
  q += FormPair("e_zt_media", gateway::kMediaCreditCard);
  if (gateway::IsTrueText(r.REQUESTTOKEN)) q += FormPair("e_requesttoken", "true");
  if (r.TRANSTYPE == kVaziSale || r.TRANSTYPE == kVaziPreauth) q += FormPair("e_amount", r.AMOUNT);
  q += CardData(record);
  q += FormPair("APP", r.APP);
  q += FormPair("CASHDRAWERID", r.CASHDRAWERID);
  q += FormPair("DEPTNAME", r.DEPTNAME);
  q += FormPair("GUARACCTID", r.GUARACCTID);
  q += FormPair("PATID", r.PATID);
  q += FormPair("PATNAME", r.PATNAME);
  q += FormPair("USERID", r.USERID);
  q += FormPair("USERNAME", r.USERNAME);
  q += FormPair("WORKSTATIONID", r.WORKSTATIONID);
  q += FormPair("e_address1", r.ADDRESS1);
  q += FormPair("e_address2", r.ADDRESS2);
  q += FormPair("e_city", r.CITY);
  q += FormPair("e_country", r.COUNTRY);
  q += FormPair("e_county", r.COUNTY);
  q += FormPair("e_name", r.NAME);
  q += FormPair("e_zip", r.ZIP);
  q += FormPair("e_state", r.STATE);
  q += FormPair("e_email", r.EMAIL);
  q += FormPair("e_phone", r.PHONE);
  q += FormPair("CUSTOMERNAME", r.CUSTOMERNAME);
  q += FormPair("DESCRIPTION", r.DESCRIPTION);
  q += FormPair("SOURCE", r.SOURCE);
  q += FormPair("SOURCEVERSION", r.sourceVersion);
  q += FormPair("CUSTOMDATA", r.CUSTOMDATA);
  q += FormPair("DEVICESN", r.serialNumber);
  if (r.encryptionMode) q += FormPair("ENCTYPE", "ONGUARD");
  q += FormPair("ZTCUSTOMID1", r.ZTCUSTOMID1);
  q += FormPair("ZTCUSTOMID2", r.ZTCUSTOMID2);
  q += FormPair("ZTCUSTOMID3", r.ZTCUSTOMID3);
  return q;
}

std::string VaziResultLines(const TransactionRecord& record) {
  std::string lines;
  lines += "e_name=" + record.NAME + "\n";
  lines += "EXPYYMM=" + record.expiry + "\n";
  lines += std::string("ISDEBIT=") + (record.ISDEBIT ? "1" : "0") + "\n";
  lines += std::string("ISEMV=") + (record.chipRead ? "1" : "0") + "\n";
  if (record.chipRead) lines += "e_zt_emvtag=" + record.emvTags + "\n";
  const std::string& account = record.accountNumber;
  if (account.size() > 8) {
    lines += "FIRSTFOUR=" + account.substr(0, 4) + "\n";
    lines += "LASTFOUR=" + account.substr(account.size() - 4) + "\n";
  }
  return lines;
}

}  // namespace zt
