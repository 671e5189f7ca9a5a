// The two short requests outside the payment itself: the consumer fee query before the card is
// read, and the chip's final EMV data after a completed chip transaction. Neither reverses
// anything and neither fails its caller: no usable reply is the empty text.
#include "gateway/gateway_client.h"
#include "gateway/request_elements.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {

using gateway::AlwaysElement;
using gateway::Element;

std::string ConsumerFeeRequestText(const TransactionRecord& r) {
  std::string q = gateway::kXmlDeclaration;
  q += "<PAYMENTREQUEST><TRANSACTIONHEADER>";
  q += gateway::kVersionElement;
  // Credentials are optional in this request.
  q += Element("ZTUSER", r.ZTUSER);
  q += Element("ZTPASS", r.ZTPASS);
  q += Element("ZTCLIENTID", r.ZTCLIENTID);
  q += Element("ZTKEY", r.ZTKEY);
  q += Element("ZTTRANSACTIONTYPE", gateway::kTypeConsumerFee);
  q += Element("ZTINVOICENUMBER", r.INVOICE);
  // The full amount: the gateway splits it into card and cash parts.
  q += Element("ZTSALEAMOUNT", r.AMOUNT);
  q += Element("ADJTAXRATE", r.ADJTAXRATE);
  q += Element("DISABLECF", r.DISABLECF);
  q += Element("ZTCUSTOMID1", r.ZTCUSTOMID1);
  q += Element("ZTCUSTOMID2", r.ZTCUSTOMID2);
  q += Element("ZTCUSTOMID3", r.ZTCUSTOMID3);
  q += Element("CUSTOMDATA", r.CUSTOMDATA);
  q += "</TRANSACTIONHEADER><CUSTOMER>";
  q += Element("ZTMEDIA", gateway::kMediaCreditCard);
  q += Element("STATE", r.STATE);
  q += "</CUSTOMER></PAYMENTREQUEST>";
  return q;
}

std::string EmvUpdateRequestText(TransactionRecord& r) {
  std::string q = gateway::kXmlDeclaration;
  q += "<PAYMENTREQUEST><TRANSACTIONHEADER>";
  q += gateway::kVersionElement;
  q += AlwaysElement("ZTUSER", r.ZTUSER);
  q += AlwaysElement("ZTPASS", r.ZTPASS);
  q += AlwaysElement("ZTCLIENTID", r.ZTCLIENTID);
  q += AlwaysElement("ZTKEY", r.ZTKEY);
  q += AlwaysElement("ZTTRANSACTIONTYPE", gateway::kTypeUpdateEmv);
  q += AlwaysElement("ZTUNIQUEID", r.UID);
  r.emvUpdateTags = gateway::WithoutCardOnlyItems(r.emvUpdateTags);
  q += AlwaysElement("EMVTAG", r.emvUpdateTags);
  q += "</TRANSACTIONHEADER></PAYMENTREQUEST>";
  return q;
}

std::string BuildConsumerFeeRequest(TransactionRecord& record) {
  try {
    const std::string request = ConsumerFeeRequestText(record);
    if (request.empty()) return {};
    const std::string reply = HttpPost(request, record.endpointUrl, record.POSTTIMEOUT);
    return HasNoResponseMarker(reply) ? std::string() : reply;
  } catch (const FlowError&) {
    return {};
  }
}

std::string BuildEmvUpdateRequest(TransactionRecord& record) {
  std::string reply;
  try {
    const std::string request = EmvUpdateRequestText(record);
    if (!request.empty()) reply = HttpPost(request, record.endpointUrl, record.POSTTIMEOUT);
  } catch (const FlowError&) {
    // The caller does not evaluate this reply; a failed post leaves what was held.
  }
  return reply;
}

}  // namespace zt
