// The host's parameter string, in its three grammars, turned into the fields of a
// TransactionRecord:
//   - tag format: "<KEY>value</KEY>" pairs in any order, recognised by "<ZTTYPE>";
//   - its VAZI variant (ZTTYPE "VAZI"): the address keys go by their e_ names;
//   - positional format: "|"-separated fields in a fixed order per transaction type.
//
// A parser that finds the string unusable sets the record's errorMessage, writes it to the trace
// log and raises FlowError(kErrParameters); the caller's failure path turns it into the error
// result. Nothing has been sent anywhere at that point.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/transaction_record.h"

namespace zt {

// Fields 0 to 14 of the positional format.
constexpr std::size_t kPositionalFieldCount = 15;

// Bounds of ENTRYTIMEOUT, the number of reads of a card, PIN, ZIP or chip answer (800 ms apart,
// 900 ms for the PIN). Below the lower bound the customer has no time; no real card entry needs
// more than the upper bound (300 reads: 4 minutes, 4.5 for a PIN), and a larger count would keep
// the call, and the terminal, busy for days.
constexpr int kMinimumEntryTimeout = 30;
constexpr int kMaximumEntryTimeout = 300;
// `reads` brought within those bounds.
int BoundedEntryTimeout(long reads);

// The name of every field of a transaction type outside the positional list.
extern const char kUnknownTypeFieldName[];

// True when `parameters` holds "<ZTTYPE>", i.e. is in the tag format.
bool IsTagFormat(const std::string& parameters);

// Fills `record` (already holding the caller's defaults) from the tag format; sets tagFormat.
// Absent keys read as empty and leave the kind's empty meaning. Raises 739 with
// "INVALID AMOUNT" / "INVALID TAXAMOUNT" / "INVALID ADJAMOUNT" for an amount that is not one or
// does not fit exactly (AmountToCents), also when the net amount (AMOUNT less ADJAMOUNT less
// TAXAMOUNT) would leave the signed 32-bit range, and "INVALID URL" for a URL that is neither an
// endpoint code nor a host label. ENTRYTIMEOUT is kept within its bounds.
void ParseTagFormat(const std::string& parameters, TransactionRecord& record);

// Fills fields 0 to 8 of `record` from the positional format and keeps all fifteen fields in
// record.positionalFields for the flow that handles the type (fields 9 and after). Raises 739
// with "MISSING " + the field's name for a required field left empty, "INVALID AMOUNT" and
// "INVALID URL" as above.
void ParsePositionalFormat(const std::string& parameters, TransactionRecord& record);

// Name of positional field `index` (1 to 14) for transaction type `type`: the vocabulary of the
// "MISSING " messages. "" past the end of the type's list; kUnknownTypeFieldName for a type that
// is not in the list.
std::string PositionalFieldName(const std::string& type, std::size_t index);

// A key of the tag format and, where VAZI hosts name it differently, its VAZI name (else
// nullptr). The parser's own table, each key once, in reading order; docs/parameters.md is
// checked against it.
struct TagFormatKey {
  const char* key;
  const char* vaziKey;
};
std::vector<TagFormatKey> TagFormatKeys();

// The transaction types of the positional format that have a field list of their own; any other
// type must fill all fifteen fields.
std::vector<std::string> PositionalTypes();

}  // namespace zt
