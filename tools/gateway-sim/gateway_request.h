// A gateway request as the simulator understands it, parsed strictly from the XML document or
// the VAZI form text. Whatever the parser cannot account for makes the request malformed.
#pragma once

#include <map>
#include <string>

namespace zt::sim::gateway {

enum class RequestFormat { kXml, kVazi };

struct GatewayRequest {
  RequestFormat format = RequestFormat::kXml;
  // Canonical upper-case type: SALE, PREAUTH, FORCE, CREDIT, VOID, STORETOKEN, REMOVETOKEN,
  // BATCHINQUIRY, CLOSE, UPDATEEMV, GETCONSUMERFEE ("REFUND" arrives as CREDIT).
  std::string type;
  // XML: elements of TRANSACTIONHEADER and CUSTOMER; VAZI: the pairs.
  std::map<std::string, std::string> header;
  std::map<std::string, std::string> customer;
  bool hasAmount = false;
  long long amountCents = 0;
  std::string amountText;

  // Values under the names of either format ("" when absent).
  std::string Header(const std::string& name) const;
  std::string Customer(const std::string& name) const;
  std::string UniqueId() const;
  std::string Invoice() const;
  // The library's trace number of the request (ZTTRACE, e_zt_tracenumber).
  std::string Trace() const;
  std::string Token() const;
  std::string EmvTags() const;
  bool WantsToken() const;
  // A VOID the library sends on its own (a timeout, a lost reply or a card that refused the
  // approval): EMVAUTOREVERSAL TRUE or a REASONCODE; every VOID of the VAZI form.
  bool IsAutomaticReversal() const;
  // The card number from keyed data, track 2, track 1 or the chip's 5A item; "" when the card
  // data is encrypted or absent.
  std::string CardNumber() const;
};

// True when the request is one of the payment types that create a transaction.
bool IsPaymentType(const std::string& type);

// Parses `body`; false with `error` set (a text for RESTEXT) when it is malformed.
bool ParseGatewayRequest(const std::string& body, GatewayRequest* request, std::string* error);

// Amount text as the gateway takes it: optional "-", digits (possibly none), ".", two digits.
bool ParseAmount(const std::string& text, long long* cents);
std::string FormatCents(long long cents);

// Value of the first item `key` (e.g. "T5A") in a tag list "T5A:...;T9F26:...;"; "" if none.
std::string TagListItemValue(const std::string& list, const std::string& key);

}  // namespace zt::sim::gateway
