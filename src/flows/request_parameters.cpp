#include "flows/request_parameters.h"

#include <algorithm>
#include <utility>

#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "output/trace_log.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {

const char kUnknownTypeFieldName[] = "UNKNOWN TRANSACTION TYPE";

namespace {

using R = TransactionRecord;
using TextField = std::string R::*;
using FlagField = bool R::*;
using NumberField = int R::*;

// How a tag value becomes a field.
enum class Kind {
  kText,          // as written
  kFlag,          // true only for "1"
  kGiven,         // true when the value is "0" or "1" (the key was given at all)
  kAmount,        // normalised; a value that is no amount refuses the call
  kNumber,        // leading-digits number, only when not empty
  kEntryTimeout,  // as kNumber, never below kMinimumEntryTimeout
  kTrueFalse,     // flag stored as the text "TRUE" / "FALSE"
  kEndpoint,      // endpoint code or host label, turned into endpointUrl
};

struct KeyRow {
  const char* key;
  const char* vaziKey;  // the name VAZI hosts use (address keys); nullptr: same as key
  Kind kind;
  TextField text;
  FlagField flag;
  NumberField number;
};

constexpr KeyRow Text(const char* key, TextField f) {
  return {key, nullptr, Kind::kText, f, nullptr, nullptr};
}
constexpr KeyRow Address(const char* key, const char* vaziKey, TextField f) {
  return {key, vaziKey, Kind::kText, f, nullptr, nullptr};
}
constexpr KeyRow Flag(const char* key, FlagField f, Kind kind = Kind::kFlag) {
  return {key, nullptr, kind, nullptr, f, nullptr};
}
constexpr KeyRow Amount(const char* key, TextField f) {
  return {key, nullptr, Kind::kAmount, f, nullptr, nullptr};
}
constexpr KeyRow Number(const char* key, NumberField f, Kind kind = Kind::kNumber) {
  return {key, nullptr, kind, nullptr, nullptr, f};
}

// The keys of the tag format, in the order they are read. ZTTYPE is read before them. Keys read
// twice (ALLOWCVV, PINBYPASS, AIDQUICKCHIP) fill a flag and a "given" flag.
const KeyRow kTagKeys[] = {
    Text("TRANSTYPE", &R::TRANSTYPE),
    Flag("INITCONFIG", &R::INITCONFIG),
    Flag("DEBUG", &R::DEBUG),
    Flag("RECEIPT", &R::RECEIPT),
    Text("CONNECTTO", &R::CONNECTTO),
    Text("ZTCLIENTID", &R::ZTCLIENTID),
    Text("ZTKEY", &R::ZTKEY),
    Text("ZTUSER", &R::ZTUSER),
    Text("ZTPASS", &R::ZTPASS),
    Text("AUTHTOKEN", &R::AUTHTOKEN),
    Amount("AMOUNT", &R::AMOUNT),
    Amount("TAXAMOUNT", &R::TAXAMOUNT),
    Amount("ADJAMOUNT", &R::ADJAMOUNT),
    Flag("HASCONSUMERFEE", &R::HASCONSUMERFEE),
    Text("ADJTAXRATE", &R::ADJTAXRATE),
    {"DISABLECF", nullptr, Kind::kTrueFalse, &R::DISABLECF, nullptr, nullptr},
    Text("CURRENCY", &R::CURRENCY),
    {"URL", nullptr, Kind::kEndpoint, &R::endpointUrl, nullptr, nullptr},
    Number("POSTTIMEOUT", &R::POSTTIMEOUT),
    Flag("ISDEBIT", &R::ISDEBIT),
    Flag("ISEMVFALLBACK", &R::ISEMVFALLBACK),
    Number("ENTRYTIMEOUT", &R::ENTRYTIMEOUT, Kind::kEntryTimeout),
    Flag("ALLOWZIP", &R::ALLOWZIP),
    Flag("ALLOWCVV", &R::ALLOWCVV),
    Flag("ALLOWCVV", &R::ALLOWCVVGiven, Kind::kGiven),
    Flag("PINBYPASS", &R::PINBYPASS),
    Flag("PINBYPASS", &R::PINBYPASSGiven, Kind::kGiven),
    Flag("AIDQUICKCHIP", &R::AIDQUICKCHIP),
    Flag("AIDQUICKCHIP", &R::AIDQUICKCHIPGiven, Kind::kGiven),
    Text("INVOICE", &R::INVOICE),
    Text("AUTHCODE", &R::AUTHCODE),
    Text("UID", &R::UID),
    Text("TOKEN", &R::TOKEN),
    Text("APP", &R::APP),
    Text("CASHDRAWERID", &R::CASHDRAWERID),
    Text("DEPTNAME", &R::DEPTNAME),
    Text("GUARACCTID", &R::GUARACCTID),
    Text("PATID", &R::PATID),
    Text("PATNAME", &R::PATNAME),
    Text("USERID", &R::USERID),
    Text("USERNAME", &R::USERNAME),
    Text("WORKSTATIONID", &R::WORKSTATIONID),
    Address("ADDRESS1", "e_address1", &R::ADDRESS1),
    Address("ADDRESS2", "e_address2", &R::ADDRESS2),
    Address("CITY", "e_city", &R::CITY),
    Address("COUNTRY", "e_country", &R::COUNTRY),
    Address("COUNTY", "e_county", &R::COUNTY),
    Address("NAME", "e_name", &R::NAME),
    Address("ZIP", "e_zip", &R::ZIP),
    Address("STATE", "e_state", &R::STATE),
    Address("EMAIL", "e_email", &R::EMAIL),
    Address("PHONE", "e_phone", &R::PHONE),
    Address("REQUESTTOKEN", "e_requesttoken", &R::REQUESTTOKEN),
    Number("INIT_PARAM", &R::INIT_PARAM),
    Text("ZTTRACE", &R::ZTTRACE),
    Text("DETAILITEMS", &R::DETAILITEMS),
    Text("DETAILRECORDS", &R::DETAILRECORDS),
    Text("MRN", &R::MRN),
    Text("CUSTOMERNAME", &R::CUSTOMERNAME),
    Text("DESCRIPTION", &R::DESCRIPTION),
    Text("SOURCE", &R::SOURCE),
    Text("ZTCUSTOMID1", &R::ZTCUSTOMID1),
    Text("ZTCUSTOMID2", &R::ZTCUSTOMID2),
    Text("ZTCUSTOMID3", &R::ZTCUSTOMID3),
    Text("ZTCID", &R::ZTCID),
    Text("ADDCUSTOMER", &R::ADDCUSTOMER),
    Text("CUSTOMDATA", &R::CUSTOMDATA),
};

const char kVaziType[] = "VAZI";
const char kDefaultSource[] = "ZTRECEIVER";
const char kSourceVersion[] = "3.2";
constexpr std::size_t kPositionalSeparators = kPositionalFieldCount - 1;

// Names of positional fields 1 to 8, the same for every type.
const char* const kCommonFieldNames[] = {"CONNECTTO", "CLINETID", "KEY", "USER",
                                         "PASS",      "AMOUNT",   "URL", "TIMEOUT"};
constexpr std::size_t kCommonFieldCount = sizeof kCommonFieldNames / sizeof *kCommonFieldNames;

// Names of fields 9 and after, per type; nullptr ends a list.
struct PositionalType {
  const char* type;
  const char* fields[kPositionalFieldCount - 1 - kCommonFieldCount];
};
const PositionalType kPositionalTypes[] = {
    {"VOID", {"UID", "INVOICE"}},
    {"FORCE", {"UID", "AUTHCODE", "INVOICE"}},
    {"REMOVETOKEN", {"TOKEN", "INVOICE"}},
    {"TOKENSALE", {"TOKEN", "INVOICE"}},
    {"TOKENPREAUTH", {"TOKEN", "INVOICE"}},
    {"TOKENFORCE", {"TOKEN", "AUTHCODE", "INVOICE"}},
    {"TOKENCREDIT", {"TOKEN", "INVOICE"}},
    {"BATCHINQUIRY", {}},
    {"CLOSE", {}},
    {"SALE", {"ISDEBIT", "ISEMVFALLBACK", "ENTRYTIMEOUT", "ALLOWZIP", "INVOICE"}},
    {"PREAUTH", {"ISDEBIT", "ISEMVFALLBACK", "ENTRYTIMEOUT", "ALLOWZIP", "INVOICE"}},
    {"CREDIT", {"ISDEBIT", "ISEMVFALLBACK", "ENTRYTIMEOUT", "ALLOWZIP", "INVOICE"}},
    {"STORETOKEN", {"ISDEBIT", "ISEMVFALLBACK", "ENTRYTIMEOUT", "ALLOWZIP", "INVOICE"}},
};

// Positional fields that may stay empty although they have a name.
const char* const kOptionalFieldNames[] = {"INVOICE", "ALLOWZIP"};

// Positional field numbers of the values common to every type.
enum PositionalField : std::size_t {
  kFieldType = 0,
  kFieldConnectTo = 1,
  kFieldClientId = 2,
  kFieldKey = 3,
  kFieldUser = 4,
  kFieldPass = 5,
  kFieldAmount = 6,
  kFieldUrl = 7,
  kFieldTimeout = 8,
};

[[noreturn]] void Refuse(TransactionRecord& record, const std::string& message) {
  record.errorMessage = message;
  WriteTrace(message, 0);
  throw FlowError(kErrParameters);
}

int ToInt(const std::string& value) { return static_cast<int>(LeadingNumber(value)); }

std::string CheckedAmount(TransactionRecord& record, const char* key, const std::string& value) {
  std::string amount = NormalizeAmount(value);
  long cents = 0;
  if (amount.empty() || !AmountToCents(amount, &cents))
    Refuse(record, std::string("INVALID ") + key);
  return amount;
}

// The gateway is sent AMOUNT less ADJAMOUNT less TAXAMOUNT; a net amount outside the signed
// 32-bit range would reach it changed. The amount that takes it out of range is named.
void CheckNetAmount(TransactionRecord& record) {
  constexpr long long kLowest = -2147483647LL - 1;
  long amount = 0, adjustment = 0, tax = 0;
  AmountToCents(record.AMOUNT, &amount);
  AmountToCents(record.ADJAMOUNT, &adjustment);
  AmountToCents(record.TAXAMOUNT, &tax);
  long long net = static_cast<long long>(amount) - adjustment;
  if (net < kLowest) Refuse(record, "INVALID ADJAMOUNT");
  net -= tax;
  if (net < kLowest) Refuse(record, "INVALID TAXAMOUNT");
}

void SelectEndpoint(TransactionRecord& record, const std::string& value) {
  std::string url = EndpointUrl(value);
  // A label that is no host name would put the value into the URL's authority or path.
  if (url.empty() && !value.empty()) Refuse(record, "INVALID URL");
  // Nothing of the call (no PIN pad prompt, no post, no reversal) happens for an endpoint that
  // would carry the card in clear.
  if (!url.empty() && IsRefusedClearTextUrl(url)) {
    record.errorMessage = gateway::kMessageHttpsRequired;
    RefuseClearTextUrl(url);
  }
  record.endpointUrl = std::move(url);
}

void Apply(const KeyRow& row, std::string value, TransactionRecord& record) {
  switch (row.kind) {
    case Kind::kText:
      record.*row.text = std::move(value);
      break;
    case Kind::kFlag:
      record.*row.flag = value == "1";
      break;
    case Kind::kGiven:
      record.*row.flag = value == "0" || value == "1";
      break;
    case Kind::kAmount:
      record.*row.text = CheckedAmount(record, row.key, value);
      break;
    case Kind::kNumber:
      if (!value.empty()) record.*row.number = ToInt(value);
      break;
    case Kind::kEntryTimeout:
      if (!value.empty()) record.*row.number = BoundedEntryTimeout(LeadingNumber(value));
      break;
    case Kind::kTrueFalse:
      record.*row.text = value == "1" ? "TRUE" : "FALSE";
      break;
    case Kind::kEndpoint:
      SelectEndpoint(record, value);
      break;
  }
}

const PositionalType* FindPositionalType(const std::string& type) {
  for (const PositionalType& row : kPositionalTypes)
    if (type == row.type) return &row;
  return nullptr;
}

bool MayBeEmpty(const std::string& name) {
  if (name.empty()) return true;
  for (const char* optional : kOptionalFieldNames)
    if (name == optional) return true;
  return false;
}

}  // namespace

int BoundedEntryTimeout(long reads) {
  if (reads < kMinimumEntryTimeout) return kMinimumEntryTimeout;
  if (reads > kMaximumEntryTimeout) return kMaximumEntryTimeout;
  return static_cast<int>(reads);
}

bool IsTagFormat(const std::string& parameters) {
  return parameters.find("<ZTTYPE>") != std::string::npos;
}

void ParseTagFormat(const std::string& parameters, TransactionRecord& record) {
  record.tagFormat = true;
  const TagIndex tags(parameters);  // one pass over the text for all the keys
  record.isVazi = tags.Value("ZTTYPE") == kVaziType;
  WriteTrace(record.isVazi ? "VAZI PARMS RECONGNIZED" : "XML PARMS RECONGNIZED", 0);
  for (const KeyRow& row : kTagKeys) {
    const char* key = record.isVazi && row.vaziKey ? row.vaziKey : row.key;
    Apply(row, tags.Value(key), record);
  }
  CheckNetAmount(record);
  if (record.SOURCE.empty()) record.SOURCE = kDefaultSource;
  record.sourceVersion = kSourceVersion;
  WriteTrace("END PASSING PARMS");
}

std::vector<TagFormatKey> TagFormatKeys() {
  std::vector<TagFormatKey> keys;
  for (const KeyRow& row : kTagKeys) {
    const bool seen = std::any_of(keys.begin(), keys.end(), [&](const TagFormatKey& k) {
      return std::string(k.key) == row.key;
    });
    if (!seen) keys.push_back({row.key, row.vaziKey});
  }
  return keys;
}

std::vector<std::string> PositionalTypes() {
  std::vector<std::string> types;
  for (const PositionalType& row : kPositionalTypes) types.emplace_back(row.type);
  return types;
}

std::string PositionalFieldName(const std::string& type, std::size_t index) {
  const PositionalType* row = FindPositionalType(type);
  if (!row) return kUnknownTypeFieldName;
  if (index == 0 || index >= kPositionalFieldCount) return {};
  if (index <= kCommonFieldCount) return kCommonFieldNames[index - 1];
  const char* name = row->fields[index - 1 - kCommonFieldCount];
  return name ? name : "";
}

void ParsePositionalFormat(const std::string& parameters, TransactionRecord& record) {
  WriteTrace("OLD PARMS RECONGNIZED");
  std::string text = parameters;
  const std::size_t separators =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '|'));
  if (separators < kPositionalSeparators) text.append(kPositionalSeparators - separators, '|');

  // Cut the fields from the left; a field that no "|" follows counts as empty.
  std::string* fields = record.positionalFields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < kPositionalFieldCount; ++i) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) {
      fields[i].clear();
      start = text.size();
    } else {
      fields[i] = text.substr(start, bar - start);
      start = bar + 1;
    }
  }

  const std::string& type = fields[kFieldType];
  for (std::size_t i = 1; i < kPositionalFieldCount; ++i) {
    const std::string name = PositionalFieldName(type, i);
    if (fields[i].empty() && !MayBeEmpty(name)) Refuse(record, "MISSING " + name);
  }

  record.TRANSTYPE = type;
  record.CONNECTTO = fields[kFieldConnectTo];
  record.ZTCLIENTID = fields[kFieldClientId];
  record.ZTKEY = fields[kFieldKey];
  record.ZTUSER = fields[kFieldUser];
  record.ZTPASS = fields[kFieldPass];
  record.AMOUNT = CheckedAmount(record, "AMOUNT", fields[kFieldAmount]);
  SelectEndpoint(record, fields[kFieldUrl]);
  record.POSTTIMEOUT = ToInt(fields[kFieldTimeout]);
  record.ALLOWCVV = true;
  record.HASCONSUMERFEE = false;
  WriteTrace("END PASSING PARMS");
}

}  // namespace zt
