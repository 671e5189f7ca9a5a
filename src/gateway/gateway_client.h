// The gateway client: request builders, the HTTP post, reply checks with the automatic
// reversal, and the VAZI form. Operations that fail raise FlowError (record/error_codes.h)
// with the record's errorMessage set.
#pragma once

#include <string>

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
// One POST of `body` to `url`; returns the reply body up to its first NUL byte. Raises 736 on a
// transport failure (connection refused, timeout, dropped connection, certificate that does not
// verify); the cause goes to the trace log. A timeout of 0 or less means the default of 120 s.
std::string HttpPost(const std::string& body, const std::string& url, int timeoutSeconds);

// Endpoint URLs --------------------------------------------------------------------------------
// URL for an endpoint code ("1" staging, "2" local, "3" production) or a host label; "" when
// the value is neither a code nor a DNS label.
std::string EndpointUrl(const std::string& code);
std::string LocalEndpointUrl();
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
// Posts, takes ZTUNIQUEID into UID and reverses a gateway timeout (at most three VOIDs). A
// transport failure is reversed too; when neither post brought a reply, raises 745.
std::string PostAndCheck(const std::string& request, TransactionRecord& record);
// Sends a VOID for the record's transaction (TRANSTYPE becomes "VOID"). Raises 745 on the
// no-response marker or when the post fails.
std::string SendReversal(TransactionRecord& record);
// Builds (XML or VAZI), posts and checks one transaction; VAZI replies get the result lines.
std::string RunGatewayTransaction(TransactionRecord& record);

}  // namespace zt
