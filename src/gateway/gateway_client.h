// The gateway client: request builders, the HTTP post, reply checks with the automatic
// reversal, and the VAZI form. Operations that fail raise FlowError (record/error_codes.h)
// with the record's errorMessage set.
#pragma once

#include <string>
#include <vector>

#include "record/transaction_record.h"

namespace zt {

// Request builders -------------------------------------------------------------------------
// The XML payment request. Removes the card-only items (T57, TFF21, TFF1F) from emvTags.
std::string BuildPaymentRequest(TransactionRecord& record);
// The VAZI form request. Lower-cases TRANSTYPE in the record and removes the card-only items
// from emvTags when it sends them.
std::string BuildVaziRequest(TransactionRecord& record);
// Build and post; return the reply, or "" when there was no usable reply. Never raise.
std::string BuildConsumerFeeRequest(TransactionRecord& record);
std::string BuildEmvUpdateRequest(TransactionRecord& record);
// The request texts alone (the two operations above post what these return).
std::string ConsumerFeeRequestText(const TransactionRecord& record);
std::string EmvUpdateRequestText(TransactionRecord& record);
// The lines appended to a VAZI reply for the host.
std::string VaziResultLines(const TransactionRecord& record);
// Net sale amount: AMOUNT - ADJAMOUNT - TAXAMOUNT, each in the "digits.dd" form.
std::string NetSaleAmount(const TransactionRecord& record);
// Cents as the gateway's amount text: 1234 -> "12.34", 10 -> ".10", -150 -> "-1.50",
// 5 -> "0.05", -5 -> "-0.05", 0 -> "0.00".
std::string CentsText(long long cents);

// Transport ------------------------------------------------------------------------------------
// One POST of `body` to `url`; returns the reply body up to its first NUL byte. Raises 751 before
// anything is sent when IsRefusedClearTextUrl(url), and 736 on a transport failure (connection
// refused, timeout, dropped connection, certificate that does not verify); the cause goes to
// the trace log. A timeout of 0 or less means the default of 120 s.
std::string HttpPost(const std::string& body, const std::string& url, int timeoutSeconds);

// Endpoint URLs --------------------------------------------------------------------------------
// URL for an endpoint code ("1" staging, "2" local, "3" production) or a host label; "" when
// the value is neither a code nor a DNS label.
std::string EndpointUrl(const std::string& code);
std::string LocalEndpointUrl();
// Whether a post to `url` is refused because it would leave this machine unencrypted: true for
// every URL that is not https:// (scheme in any case), except http:// whose host, as written and
// before any name lookup, is localhost, a dotted-decimal address of 127.0.0.0/8 or [::1], with
// at most a port after it. An http:// URL with user information ("name@") is refused too:
// parsers disagree on which host it names. Decided on the text alone.
bool IsRefusedClearTextUrl(const std::string& url);
// Raises 751 with a trace line naming the URL's scheme and host (never its user information
// or path); the caller sets the record's errorMessage to HTTPS REQUIRED where it has one.
[[noreturn]] void RefuseClearTextUrl(const std::string& url);
// Letters, digits and hyphens, 1 to 63 characters, no hyphen first or last.
bool IsDnsLabel(const std::string& label);
// URL for the host prefix a host hands to POSTZTAPI: "LOCAL"/"local" is the local endpoint,
// anything else a host label (dots turned into "_"); "" when that is no DNS label.
std::string HostPrefixUrl(const std::string& hostPrefix);

// Replies ---------------------------------------------------------------------------------------
// True when the reply holds the no-response marker, the bytes FD FD FD FD.
bool HasNoResponseMarker(const std::string& reply);

// Transactions ---------------------------------------------------------------------------------
// Posts a built request to endpointUrl with POSTTIMEOUT; "" for an empty request.
std::string PostRequest(const std::string& request, TransactionRecord& record);
// Whether the record's transaction moves money: not BATCHINQUIRY, CLOSE or REMOVETOKEN, and an
// AMOUNT other than zero. Only those are reversed when their outcome is unknown.
bool MovesMoney(const TransactionRecord& record);
// Posts, takes ZTUNIQUEID into UID and reverses a gateway timeout (at most three VOIDs). An
// unknown outcome (transport failure, empty reply, no-response marker) of a transaction that
// moves money is reversed at once with reason 2502, by the request's own trace number, amount
// and card, never by an id the host named in it (UID is emptied first); the VOID's reply is
// then the reply. A transaction that moves no money ends with 745 instead.
std::string PostAndCheck(const std::string& request, TransactionRecord& record);
// Sends a VOID for the record's transaction (TRANSTYPE becomes "VOID"). An automatic reversal
// (emvAutoReversal or a reasonCode set) is tried up to kReversalAttempts times; when none is
// answered it is kept pending (KeepPendingReversal, reversalPending set). Raises 745 when no
// attempt brought an answer (no reply, an empty one, or the no-response marker).
std::string SendReversal(TransactionRecord& record);
// Builds (XML or VAZI), posts and checks one transaction; VAZI replies get the result lines.
std::string RunGatewayTransaction(TransactionRecord& record);

// Pending reversals ------------------------------------------------------------------------------
// A reversal of which no attempt was answered, kept until the gateway answers it. It lives as the
// transaction's PENDING entry in the outcome journal (gateway/outcome_journal.h): what identifies
// the transaction, never card data or secrets. It is sent again as a VOID by the gateway's id
// when one is known, else by trace number and amount, with the secrets of the call that sends it.
struct PendingReversal {
  std::string endpointUrl;
  // What the operator's file holds.
  std::string trace, uniqueId, amount, type, reason, time;
  std::string fileName;  // "Reversals/..." when written
};
// Keeps the record's reversal: its journal entry becomes PENDING, and its file is written when
// the "Reversals" folder exists.
void KeepPendingReversal(TransactionRecord& record);
// A reversal sent at the start of a call, as the call's result reports it.
struct StartReversal {
  std::string trace, uniqueId, amount, type;
  bool confirmed = false;  // the gateway answered; false: still pending
};
// At the start of a call: sends the pending reversals of this process and those left by ended
// processes (taken over from the journal) that have the caller's endpoint and merchant identity
// (ZTCLIENTID, ZTUSER), each once, with the caller's ZTKEY, ZTPASS and AUTHTOKEN. Each post is
// short and all of them together hold the call up a few seconds at most; what gets no answer,
// or no turn, stays pending (a trace line says so). Forgets (and deletes the file of) each one
// the gateway answers. Returns how many stay pending for that endpoint and identity; `sent`
// receives what was sent.
int SendPendingReversals(const TransactionRecord& caller, std::vector<StartReversal>* sent = nullptr);
// What a call's result carries about the reversals sent at its start: "" for none; else the
// element <RECOVEREDREVERSALS> (XML and error results) or one RECOVEREDREVERSAL= line each (VAZI).
std::string StartReversalsReport(const std::vector<StartReversal>& sent, bool vazi);
// This process's pending reversals.
std::vector<PendingReversal> PendingReversals();
// Drops this process's pending reversals from the journal (tests); their files stay.
void ForgetPendingReversals();

}  // namespace zt
