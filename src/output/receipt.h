// The receipt of a transaction: a plain-text slip composed from the record and the gateway
// reply and saved under "Receipts/" in the current directory. It is never printed or returned to
// the host. A missing "Receipts" folder is the host's way of not keeping receipts: the folder is
// never created, and the receipt is then silently not saved.
//
// The receipt never holds a full card number: the account line shows the gateway's masked
// number, masked again here when it arrives in the clear.
#pragma once

#include <ctime>
#include <string>

#include "record/transaction_record.h"

namespace zt {

// Copies the reply's ZTINVOICENUMBER, ZTUNIQUEID, AUTHCODE and RESULT into INVOICE, UID,
// AUTHCODE and gatewayResult (empty when absent) and sets the merchant fields; when RECEIPT is
// set, composes the receipt and saves it under the name UID. Raises FlowError(kErrSaveReceipt)
// only for an unexpected failure while saving.
void BuildReceipt(TransactionRecord& record, const std::string& reply);

// The receipt text for `record` after BuildReceipt's copy of the reply values; applies the
// partial-approval rule to gatewayResult and AMOUNT. `printedAt` is the time line's local time.
std::string ComposeReceipt(TransactionRecord& record, const std::string& reply,
                           const std::tm& printedAt);

// Appends `text` to "Receipts/" + ReceiptFileStem(name) + "_" + "%m%d%Y%H%M%S" + ".txt".
void SaveReceipt(const std::string& name, const std::string& text);

// The part of a receipt's file name taken from `name` (the gateway's unique id): only letters,
// digits, "-" and "_", so that no reply can name a file outside "Receipts"; "receipt" when
// nothing is left.
std::string ReceiptFileStem(const std::string& name);
// stem + "_" + "%m%d%Y%H%M%S" of local time `local`: the file name without folder and extension.
std::string ReceiptFileTitle(const std::string& name, const std::tm& local);
// "Receipts/" + ReceiptFileTitle + ".txt".
std::string ReceiptFilePath(const std::string& name, const std::tm& local);

// CVM text for the hexadecimal CVM Results (tag 9F34); clears *signatureLine for the methods
// that need no signature.
std::string CvmText(const std::string& cvmResults, bool* signatureLine);

// Twelve "X" and the last four characters; values of four characters or fewer unchanged.
std::string MaskAccountNumber(const std::string& account);

}  // namespace zt
