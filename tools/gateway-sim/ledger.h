// The simulator's ledger: what a gateway remembers between requests. Approved transactions by
// unique id (voidable once), tokens, the open batch. Card numbers are kept masked only.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gateway_request.h"
#include "outcomes.h"

namespace zt::sim::gateway {

// Reply elements in the order written (XML names; the VAZI form renames them).
struct Reply {
  std::vector<std::pair<std::string, std::string>> elements;
  void Set(const std::string& name, const std::string& value);
  std::string Get(const std::string& name) const;
};

class Ledger {
 public:
  // Answers one well-formed request with the chosen outcome (not kDrop/kRawReply/kEmptyBody or
  // kNoResponse's marker: the caller handles the transport side, after the ledger has processed
  // the request as usual). `feeCents` is the consumer fee in force.
  Reply Answer(const GatewayRequest& request, const Outcome& outcome, long long feeCents);

  struct Entry {
    std::string id, type, authCode, invoice, maskedCard, cardType;
    std::string trace;  // the library's trace number of the request that made it
    long long cents = 0;
    bool approved = false;  // false: a transaction the gateway reported as timed out
    bool voided = false;
    int batch = 0;
    std::string emvUpdate;
  };
  struct Token {
    std::string maskedCard, cardType;
    bool removed = false;
  };

  const std::map<std::string, Entry>& entries() const { return entries_; }
  // Ids in the order the transactions were made.
  const std::vector<std::string>& order() const { return order_; }
  const std::map<std::string, Token>& tokens() const { return tokens_; }
  int openBatch() const { return batch_; }

 private:
  Reply Payment(const GatewayRequest& r, const Outcome& outcome);
  Reply Void(const GatewayRequest& r);
  Reply RemoveToken(const GatewayRequest& r);
  Reply Batch(const GatewayRequest& r);
  Reply UpdateEmv(const GatewayRequest& r);
  Reply ConsumerFee(const GatewayRequest& r, long long feeCents);
  Reply GatewayTimeout(const GatewayRequest& r, const char* text);
  // A reversal that arrived before its original: the original is voided when it comes.
  bool ReversedAhead(const GatewayRequest& r);
  std::string NextId();
  std::string NextAuthCode();
  std::string NextToken();

  std::map<std::string, Entry> entries_;
  std::vector<std::string> order_;  // ids in the order they were created
  std::map<std::string, Token> tokens_;
  // Automatic reversals that found nothing, by trace number: their amount in cents, or -1.
  std::map<std::string, long long> reversalsAhead_;
  long nextId_ = 100000001;
  long nextAuth_ = 100001;
  long nextToken_ = 900000001;
  int batch_ = 1;
};

// "XXXXXXXXXXXX1111" for a card number; "" for "".
std::string MaskedAccount(const std::string& cardNumber);
// VISA, MASTERCARD, AMEX, DISCOVER or OTHER by the number's first digits; "" for "".
std::string CardType(const std::string& cardNumber);

}  // namespace zt::sim::gateway
