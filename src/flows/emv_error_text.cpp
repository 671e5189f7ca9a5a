/*
 * Looks up a terminal error code in one table by exact match and gives either its host text or its
 * failure code. The two public functions each search the table on their own. A code missing from
 * the table falls back to itself as text and to kErrEmvTerminal as failure.
 */
#include "flows/emv_error_text.h"

#include "record/error_codes.h"

namespace zt {
namespace {

struct EmvErrorRow {
  const char* code;
  const char* text;
  int failure;
};

// CDIV and CDIVN share a text but end with different failure codes, so a new row needs its failure
// code chosen on its own rather than copied from a row with the same text.
constexpr EmvErrorRow kEmvErrors[] = {
    {"APBLK", "Application blocked", kErrEmvTerminal},
    {"APNSL", "Application not selected", kErrEmvTerminal},
    {"ARRT", "Authorization response timeout.", kErrEmvTerminal},
    {"ARSF", "Authorization request sent failed.", kErrEmvTerminal},
    {"CABLK", "Card blocked", kErrCardBlocked},
    {"CAN", "Transaction cancelled", kErrEmvCancelled},
    {"CDIV", "Card data invalid", kErrCardDataInvalid},
    {"CDIVN", "Card data invalid", kErrEmvTerminal},
    {"CEXP", "Card/application expired", kErrEmvTerminal},
    {"CNSUP", "Card not supported", kErrCardDataInvalid},
    {"CRPRE", "Card removed prematurely", kErrCardRemoved},
    {"CRSF", "Confirmation response sent failed", kErrEmvTerminal},
    {"FATAL", "A fatal error occurred", kErrEmvTerminal},
    {"LGNSL", "Language not selected", kErrEmvTerminal},
    {"NOENCRYPT", "Encryption failed", kErrEmvTerminal},
    {"NOPINKEY", "The debit key is missing", kErrEmvTerminal},
    {"PINNE", "PIN not entered", kErrEmvTerminal},
    {"T2CF", "Track-2 consistency check failed", kErrEmvTerminal},
    {"TPSF", "Transaction preparation sent failed", kErrEmvTerminal},
    {"UITMO", "User interface timeout", kErrEmvTerminal},
};

const EmvErrorRow* FindEmvError(const std::string& code) {
  for (const EmvErrorRow& row : kEmvErrors)
    if (code == row.code) return &row;
  return nullptr;
}

}  // namespace

std::string EmvErrorText(const std::string& code) {
  const EmvErrorRow* row = FindEmvError(code);
  // The match is exact and case-sensitive, so "can" is not found and comes back unchanged as its
  // own text.
  return row ? row->text : code;
}

int EmvErrorFailureCode(const std::string& code) {
  const EmvErrorRow* row = FindEmvError(code);
  return row ? row->failure : kErrEmvTerminal;
}

}  // namespace zt
