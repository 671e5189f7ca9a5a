// The working record of one host call. Created by the entry method, filled from the parameter
// string and from the terminal, passed by reference to every flow, destroyed before the call
// returns. Field names follow the request keys that fill them; the others are named by role.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "text/secure_string.h"

namespace zt {

struct TransactionRecord {
  // Request and gateway credentials.
  std::string TRANSTYPE;
  std::string ZTCLIENTID, ZTKEY, ZTUSER, ZTPASS, AUTHTOKEN;
  std::string CONNECTTO;
  std::string AMOUNT, TAXAMOUNT, ADJAMOUNT;
  bool HASCONSUMERFEE = false;
  std::string cardAmount;  // amount charged to the card (consumer fee reply may replace it)
  std::string cashAmount;
  std::string CURRENCY, CUSTOMDATA, ADJTAXRATE;
  std::string DISABLECF;  // "TRUE" or "FALSE"
  bool isVazi = false;
  bool tagFormat = false;
  std::string endpointUrl;
  int POSTTIMEOUT = 0;
  int ENTRYTIMEOUT = 0;
  int INIT_PARAM = 0;
  bool INITCONFIG = false, DEBUG = false, RECEIPT = false;
  bool ISDEBIT = false;
  bool ISEMVFALLBACK = false;
  bool ALLOWZIP = false, ALLOWCVV = false, PINBYPASS = false, AIDQUICKCHIP = false;
  bool ALLOWCVVGiven = false, PINBYPASSGiven = false, AIDQUICKCHIPGiven = false;
  std::string INVOICE, AUTHCODE, UID, TOKEN;
  std::string APP, CASHDRAWERID, DEPTNAME, GUARACCTID, PATID, PATNAME, USERID, USERNAME,
      WORKSTATIONID, MRN, CUSTOMERNAME, DESCRIPTION, DETAILITEMS, DETAILRECORDS;
  std::string ADDRESS1, ADDRESS2, CITY, COUNTRY, COUNTY, NAME, ZIP, STATE, EMAIL, PHONE,
      REQUESTTOKEN;
  std::string SOURCE;
  std::string sourceVersion;
  std::string ZTCUSTOMID1, ZTCUSTOMID2, ZTCUSTOMID3, ZTCID, ADDCUSTOMER;
  std::string ZTTRACE;

  // Terminal and card data.
  std::string deviceModel, appVersion, serialNumber, kernelType;
  bool encryptionMode = false;
  std::string track1, track2, track3;
  std::string accountNumber, expiry, serviceCode;
  std::string pinBlock, pinKsn;
  bool contactless = false;
  bool chipRead = false;
  bool keyedEntry = false;
  bool quickChipMode = false;
  bool voidEmv = false;
  std::string emvTags;
  std::string trackData, cvv2;
  bool emvAutoReversal = false;
  std::string reasonCode;
  // Automatic reversals of this call: the type of the transaction they reverse, whether one was
  // sent, and whether one got no answer at all (it is then kept and sent again later).
  std::string reversedType;
  bool reversalSent = false;
  bool reversalPending = false;
  // The outcome journal's entry of this call's transaction (gateway/outcome_journal.h), by file
  // name; empty when there is none.
  std::string journalEntry;
  std::string emvUpdateTags;

  // Outcome.
  std::string errorMessage;
  std::string resultText;
  std::string gatewayResult;
  std::string merchantName, merchantId, terminalId;
  // What the PIN pad still has to do once the result is final, in order (record/call_gate.h
  // runs them). Each step holds copies of what it needs: the record is gone by then.
  std::vector<std::function<void()>> closingSteps;

  // Fields of the positional parameter format, kept so that the flows that handle a type can
  // take fields 9 and after (empty in the tag format).
  std::string positionalFields[15];

  TransactionRecord() = default;
  TransactionRecord(const TransactionRecord&) = default;
  TransactionRecord(TransactionRecord&&) = default;
  TransactionRecord& operator=(const TransactionRecord&) = default;
  TransactionRecord& operator=(TransactionRecord&&) = default;
  // The card data, the credentials and the texts that carry them are wiped when the call ends.
  ~TransactionRecord() {
    for (std::string* field :
         {&ZTKEY, &ZTPASS, &AUTHTOKEN, &track1, &track2, &track3, &accountNumber, &expiry,
          &serviceCode, &pinBlock, &pinKsn, &emvTags, &trackData, &cvv2, &emvUpdateTags,
          &resultText, &gatewayResult, &errorMessage})
      Wipe(*field);
    for (std::string& field : positionalFields) Wipe(field);
  }
};

}  // namespace zt
