// The gateway client: request builders, the HTTP post, reply checks with the automatic
// reversal, and the VAZI form. Operations that fail raise FlowError (interface/error_codes.h)
// with the record's errorMessage set.
#pragma once

#include <string>

#include "interface/transaction_record.h"

namespace zt {

// Request builders -------------------------------------------------------------------------
std::string BuildPaymentRequest(TransactionRecord& record);
std::string BuildVaziRequest(TransactionRecord& record);
// Build and post; return the reply, or "" when there was no usable reply. Never raise.
std::string BuildConsumerFeeRequest(TransactionRecord& record);
std::string BuildEmvUpdateRequest(TransactionRecord& record);
// The lines appended to a VAZI reply for the host.
std::string VaziResultLines(const TransactionRecord& record);

// Transport ------------------------------------------------------------------------------------
// One POST of `body` to `url`; returns the reply body. Raises 736 on a transport failure
// (connection refused, timeout, dropped connection, certificate that does not verify).
std::string HttpPost(const std::string& body, const std::string& url, int timeoutSeconds);

// Endpoint URLs --------------------------------------------------------------------------------
// URL for an endpoint code ("1" staging, "2" local, "3" production) or a host label; "" when
// the value is neither a code nor a DNS label.
std::string EndpointUrl(const std::string& code);
std::string LocalEndpointUrl();
bool IsDnsLabel(const std::string& label);

// Replies ---------------------------------------------------------------------------------------
bool HasNoResponseMarker(const std::string& reply);

// Transactions ---------------------------------------------------------------------------------
std::string PostRequest(const std::string& request, TransactionRecord& record);
std::string PostAndCheck(const std::string& request, TransactionRecord& record);
std::string SendReversal(TransactionRecord& record);
std::string RunGatewayTransaction(TransactionRecord& record);

}  // namespace zt
