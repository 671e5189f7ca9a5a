// Renders replies in the two wire forms.
#include "reply_format.h"

namespace zt::sim::gateway {
namespace {

// Pairs an XML reply element name with the name the same value takes in a VAZI reply; RenderReply
// finds names here by a linear scan.
struct VaziName {
  const char* xml;
  const char* vazi;
};
// The VAZI names of the reply elements.
constexpr VaziName kVaziNames[] = {
    {"RESULT", "e_status"},
    {"RESTEXT", "e_restext"},
    {"ZTUNIQUEID", "e_transactionid"},
    {"ZTTRANSACTIONTYPE", "e_transactiontype"},
    {"AUTHCODE", "e_authcode"},
    {"AMOUNT", "e_amount"},
    {"MACCOUNT", "e_maccount"},
    {"CCTYPE", "e_cctype"},
    {"ZTINVOICENUMBER", "e_ordernumber"},
    {"EMVRES", "e_zt_emvres"},
    {"ZTTOKEN", "e_token"},
    {"BATCHNUMBER", "e_batchnumber"},
    {"SALECOUNT", "e_salecount"},
    {"SALEAMOUNT", "e_saleamount"},
    {"CREDITCOUNT", "e_creditcount"},
    {"CREDITAMOUNT", "e_creditamount"},
    {"NETAMOUNT", "e_netamount"},
};

struct VaziStatus {
  const char* result;
  const char* status;
};
// RESULT values with no entry here reach the VAZI reply unchanged; for example RESULT APPROVAL
// becomes e_status=approved.
constexpr VaziStatus kVaziStatuses[] = {
    {"APPROVAL", "approved"}, {"DECLINED", "declined"}, {"ERROR", "error"}, {"REVERSED", "reversed"}};

// Replaces only the three characters that would break element text; quotes stay as they are, since
// values never go into attributes.
std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// Values of name=value lines cannot hold a line break.
std::string OneLine(const std::string& value) {
  std::string out = value;
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

// Both forms walk reply.elements in the order it yields them, so the order of elements in the
// reply follows that order.
std::string RenderReply(const Reply& reply, RequestFormat format) {
  if (format == RequestFormat::kXml) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PAYMENTRESPONSE>";
    for (const auto& [name, value] : reply.elements) {
      // An empty value produces no element at all, so setting a value to empty keeps it out of the
      // reply.
      if (value.empty()) continue;
      out += "<" + name + ">" + Escape(value) + "</" + name + ">";
    }
    return out + "</PAYMENTRESPONSE>";
  }
  std::string out;
  for (const auto& [name, value] : reply.elements) {
    if (value.empty()) continue;
    std::string vaziName;
    for (const VaziName& n : kVaziNames) {
      if (name == n.xml) vaziName = n.vazi;
    }
    // Elements missing from kVaziNames are left out of the VAZI reply, while the XML form still
    // carries them.
    if (vaziName.empty()) continue;
    std::string v = value;
    if (name == "RESULT") {
      for (const VaziStatus& s : kVaziStatuses) {
        if (value == s.result) v = s.status;
      }
    }
    out += vaziName + "=" + OneLine(v) + "\n";
  }
  return out;
}

std::string MalformedReply(const std::string& body, const std::string& reason) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  // A body that is empty or all whitespace counts as XML; only a first non-blank character other
  // than '<' selects the VAZI form.
  const bool xml = first == std::string::npos || body[first] == '<';
  Reply reply;
  reply.Set("RESULT", "ERROR");
  reply.Set("RESTEXT", "MALFORMED REQUEST: " + reason);
  return RenderReply(reply, xml ? RequestFormat::kXml : RequestFormat::kVazi);
}

}  // namespace zt::sim::gateway
