// Ordinary processing of each transaction type against the ledger.
#include "ledger.h"

#include <algorithm>

namespace zt::sim::gateway {
namespace {

// RESULT values this file writes; Void swaps kApproval for kReversed when the void is an automatic
// reversal.
constexpr char kApproval[] = "APPROVAL";
constexpr char kDeclined[] = "DECLINED";
constexpr char kError[] = "ERROR";
// Voids the library sends on its own get their own result, so that a reversal is never read
// as the approval of the transaction it reverses.
constexpr char kReversed[] = "REVERSED";

// EMV answers for the card: authorisation response code "00" or "05" (tag 8A) and, on an
// approval, issuer authentication data (tag 91).
constexpr char kEmvApproved[] = "T8A:3030;T91:0A1B2C3D4E5F60713030;";
// Payment adds EMVRES only when the request carried EMV tags; a declined chip payment gets this
// value and an approved one gets kEmvApproved.
constexpr char kEmvDeclined[] = "T8A:3035;";

// CardType walks kCardPrefixes front to back and returns the type of the first prefix the number
// starts with; "2221" and "2720" match only numbers that begin with exactly those four digits.
struct CardPrefix {
  const char* prefix;
  const char* type;
};
constexpr CardPrefix kCardPrefixes[] = {
    {"4", "VISA"},        {"51", "MASTERCARD"}, {"52", "MASTERCARD"}, {"53", "MASTERCARD"},
    {"54", "MASTERCARD"}, {"55", "MASTERCARD"}, {"2221", "MASTERCARD"}, {"2720", "MASTERCARD"},
    {"34", "AMEX"},       {"37", "AMEX"},       {"6011", "DISCOVER"},  {"65", "DISCOVER"},
    {"644", "DISCOVER"}};

// Each reply starts with RESULT, RESTEXT and ZTTRANSACTIONTYPE in that order, because Reply keeps
// elements in first-set order; a later Set of one of these names (such as a scenario restext)
// changes the value in place.
Reply Base(const GatewayRequest& r, const char* result, const std::string& restext) {
  Reply reply;
  reply.Set("RESULT", result);
  reply.Set("RESTEXT", restext);
  reply.Set("ZTTRANSACTIONTYPE", r.type);
  return reply;
}

// Returns a unless it is empty; used for default texts and for filling card data a FORCE lacks
// from its PREAUTH.
std::string Or(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

}  // namespace

// Linear search by name: an existing element keeps its position and takes the new value, otherwise
// it is appended, so each name appears at most once.
void Reply::Set(const std::string& name, const std::string& value) {
  for (auto& element : elements) {
    if (element.first == name) {
      element.second = value;
      return;
    }
  }
  elements.emplace_back(name, value);
}

// An absent element and one set to "" both give "".
std::string Reply::Get(const std::string& name) const {
  for (const auto& element : elements) {
    if (element.first == name) return element.second;
  }
  return {};
}

// Keeps the last four characters. For example, a 16-digit "4111111111111111" becomes twelve 'X'
// followed by "1111". Four characters or fewer, "" included, come back unchanged.
std::string MaskedAccount(const std::string& cardNumber) {
  if (cardNumber.size() <= 4) return cardNumber;
  return std::string(cardNumber.size() - 4, 'X') + cardNumber.substr(cardNumber.size() - 4);
}

// An empty number gives "", so a token payment without a card number takes its type from the
// stored token instead. A number that matches no prefix gives "OTHER".
std::string CardType(const std::string& cardNumber) {
  if (cardNumber.empty()) return {};
  for (const CardPrefix& p : kCardPrefixes) {
    if (cardNumber.rfind(p.prefix, 0) == 0) return p.type;
  }
  return "OTHER";
}

// Three independent counters, each advanced on every call. The first id is "100000001" and the
// first token is "ZT900000001". A declined payment also consumes an id.
std::string Ledger::NextId() { return std::to_string(nextId_++); }
std::string Ledger::NextAuthCode() { return std::to_string(nextAuth_++); }
std::string Ledger::NextToken() { return "ZT" + std::to_string(nextToken_++); }

// Error and timeout actions return at once. A decline returns at once only for types that are
// neither payment types nor GETCONSUMERFEE, echoing the request's id without touching the ledger.
// Every other action, including a payment decline, falls through to the dispatch by type.
Reply Ledger::Answer(const GatewayRequest& r, const Outcome& outcome, long long feeCents) {
  switch (outcome.action) {
    case Action::kError: {
      Reply reply = Base(r, kError, Or(outcome.restext, "GATEWAY ERROR"));
      reply.Set("ZTINVOICENUMBER", r.Invoice());
      return reply;
    }
    // Each gateway-timeout variant differs only in RESTEXT; for payment types, GatewayTimeout
    // still records the transaction.
    case Action::kRestext205:
      return GatewayTimeout(r, "205-");
    case Action::kRestext240:
      return GatewayTimeout(r, "PLEASE RETRY-240");
    case Action::kRestextTimeout:
      return GatewayTimeout(r, "TIMEOUT");
    case Action::kDecline:
      if (!IsPaymentType(r.type) && r.type != "GETCONSUMERFEE") {
        Reply reply = Base(r, kDeclined, Or(outcome.restext, "DECLINED"));
        reply.Set("ZTUNIQUEID", r.UniqueId());
        return reply;
      }
      break;
    default:
      break;
  }
  // Any type not named here goes to Payment, which handles both approvals and declines.
  Reply reply;
  if (r.type == "VOID") {
    reply = Void(r);
  } else if (r.type == "REMOVETOKEN") {
    reply = RemoveToken(r);
  } else if (r.type == "BATCHINQUIRY" || r.type == "CLOSE") {
    reply = Batch(r);
  } else if (r.type == "UPDATEEMV") {
    reply = UpdateEmv(r);
  } else if (r.type == "GETCONSUMERFEE") {
    // A rule's "fee" overrides the consumer fee in force.
    reply = outcome.action == Action::kDecline
                ? Base(r, kDeclined, "CONSUMER FEE DECLINED")
                : ConsumerFee(r, outcome.consumerFeeCents.value_or(feeCents));
  } else {
    reply = Payment(r, outcome);
  }
  // A scenario restext replaces RESTEXT in every reply that reaches this point, including declines
  // and "VOIDED", and keeps its place in the reply.
  if (!outcome.restext.empty()) reply.Set("RESTEXT", outcome.restext);
  return reply;
}

// Answers DECLINED with the given text. For a payment type, it stores an Entry with approved left
// false, so a later VOID can find it by id, trace or card. Batch, FORCE and UPDATEEMV skip such an
// entry because they require approved. For other types, the request's own ZTUNIQUEID is echoed.
Reply Ledger::GatewayTimeout(const GatewayRequest& r, const char* text) {
  Reply reply = Base(r, kDeclined, text);
  std::string id = r.UniqueId();
  if (IsPaymentType(r.type)) {
    // The gateway knows the timed-out transaction under an id, so that it can be voided.
    Entry e;
    e.id = NextId();
    e.type = r.type;
    e.cents = r.amountCents;
    e.invoice = r.Invoice();
    e.maskedCard = MaskedAccount(r.CardNumber());
    e.cardType = CardType(r.CardNumber());
    e.trace = r.Trace();
    e.batch = batch_;
    // If an automatic reversal for this trace arrived earlier, the entry is stored already voided.
    e.voided = ReversedAhead(r);
    entries_[e.id] = e;
    order_.push_back(e.id);
    id = e.id;
  }
  reply.Set("ZTUNIQUEID", id);
  reply.Set("ZTINVOICENUMBER", r.Invoice());
  return reply;
}

Reply Ledger::Payment(const GatewayRequest& r, const Outcome& outcome) {
  std::string card = r.CardNumber();
  std::string masked = MaskedAccount(card);
  std::string cardType = CardType(card);
  // A token replaces the card: an unknown or removed token declines before any id is spent.
  // Otherwise, the token's masked card and type are reported instead of those derived from the
  // card number.
  const std::string token = r.Token();
  if (!token.empty()) {
    const auto it = tokens_.find(token);
    if (it == tokens_.end() || it->second.removed) {
      Reply reply = Base(r, kDeclined, "INVALID TOKEN");
      reply.Set("ZTINVOICENUMBER", r.Invoice());
      return reply;
    }
    masked = it->second.maskedCard;
    cardType = it->second.cardType;
  }
  const bool chip = !r.EmvTags().empty();
  Entry e;
  e.type = r.type;
  e.cents = r.amountCents;
  e.invoice = r.Invoice();
  e.maskedCard = masked;
  e.cardType = cardType;
  e.trace = r.Trace();
  e.batch = batch_;

  std::string restext = "APPROVED";
  // A declined payment gets a fresh id in its reply, but no Entry is stored, so a VOID by that id
  // finds nothing.
  if (outcome.action == Action::kDecline) {
    e.id = NextId();
    Reply reply = Base(r, kDeclined, "DECLINED");
    reply.Set("ZTUNIQUEID", e.id);
    reply.Set("AMOUNT", FormatCents(r.amountCents));
    reply.Set("MACCOUNT", masked);
    reply.Set("CCTYPE", cardType);
    reply.Set("ZTINVOICENUMBER", r.Invoice());
    if (chip) reply.Set("EMVRES", kEmvDeclined);
    return reply;
  }
  // A FORCE that names a ZTUNIQUEID must name an approved, unvoided PREAUTH, whose card data fill
  // any gaps. Without an id, the request must carry an AUTHCODE.
  if (r.type == "FORCE") {
    const std::string id = r.UniqueId();
    if (!id.empty()) {
      auto it = entries_.find(id);
      if (it == entries_.end() || !it->second.approved || it->second.voided ||
          it->second.type != "PREAUTH") {
        Reply reply = Base(r, kDeclined, "TRANSACTION NOT FOUND");
        reply.Set("ZTINVOICENUMBER", r.Invoice());
        return reply;
      }
      e.maskedCard = Or(e.maskedCard, it->second.maskedCard);
      e.cardType = Or(e.cardType, it->second.cardType);
    } else if (r.Header("AUTHCODE").empty()) {
      Reply reply = Base(r, kDeclined, "MISSING AUTHCODE");
      reply.Set("ZTINVOICENUMBER", r.Invoice());
      return reply;
    }
  }
  if (outcome.action == Action::kPartial) {
    // Integer halving. For example, the magic amount 10.90 is 1090 cents, which becomes 545 cents;
    // an odd amount drops its half cent.
    e.cents = r.amountCents / 2;
    restext = "PARTIAL APPROVAL";
  }
  e.id = NextId();
  // A FORCE keeps the AUTHCODE it sent. A FORCE by id without one, and every other type, gets a
  // new code.
  e.authCode = r.type == "FORCE" ? Or(r.Header("AUTHCODE"), NextAuthCode()) : NextAuthCode();
  e.approved = true;
  // An entry matched by an early reversal is stored voided, although this reply still reports
  // APPROVAL. Only later VOIDs and batch totals see the voided state.
  e.voided = ReversedAhead(r);
  entries_[e.id] = e;
  order_.push_back(e.id);

  Reply reply = Base(r, kApproval, restext);
  reply.Set("ZTUNIQUEID", e.id);
  reply.Set("AUTHCODE", e.authCode);
  reply.Set("AMOUNT", FormatCents(e.cents));
  reply.Set("MACCOUNT", e.maskedCard);
  reply.Set("CCTYPE", e.cardType);
  reply.Set("ZTINVOICENUMBER", r.Invoice());
  if (chip) reply.Set("EMVRES", kEmvApproved);
  // Tokens store only the masked card and type of the approved entry.
  if (r.type == "STORETOKEN" || r.WantsToken()) {
    const std::string newToken = NextToken();
    tokens_[newToken] = Token{e.maskedCard, e.cardType, false};
    reply.Set("ZTTOKEN", newToken);
  }
  return reply;
}

// Consumes at most one remembered reversal per trace. An entry stored with an amount (>= 0)
// matches only the same amount, and -1 matches any. For example, remembered "T1" with 1000 voids a
// later SALE T1 of 1000 cents, while one of 1200 is left alone and the reversal stays waiting.
bool Ledger::ReversedAhead(const GatewayRequest& r) {
  const auto it = reversalsAhead_.find(r.Trace());
  if (it == reversalsAhead_.end() || r.Trace().empty()) return false;
  if (it->second >= 0 && it->second != r.amountCents) return false;
  reversalsAhead_.erase(it);
  return true;
}

Reply Ledger::Void(const GatewayRequest& r) {
  const bool automatic = r.IsAutomaticReversal();
  // The reply's RESULT on success: REVERSED for automatic reversals, APPROVAL otherwise. Failures
  // are DECLINED either way.
  const char* success = automatic ? kReversed : kApproval;
  std::string id = r.UniqueId();
  if (id.empty()) {
    // A reversal without the gateway's id: the latest open transaction of the same trace number,
    // else the latest on the same card and amount (when the void carries one).
    const std::string trace = r.Trace();
    const std::string masked = MaskedAccount(r.CardNumber());
    // A void that carries no amount matches any amount.
    const auto sameAmount = [&r](const Entry& e) { return !r.hasAmount || e.cents == r.amountCents; };
    // Newest first. Timed-out (unapproved) entries are candidates too, while already-voided ones
    // are skipped.
    for (auto it = order_.rbegin(); it != order_.rend() && !trace.empty(); ++it) {
      const Entry& e = entries_[*it];
      if (!e.voided && e.trace == trace) {
        id = e.id;
        break;
      }
    }
    // The card search runs only if the trace search found nothing and the void carries a card
    // number, since MaskedAccount("") is "".
    for (auto it = order_.rbegin(); it != order_.rend() && id.empty() && !masked.empty(); ++it) {
      const Entry& e = entries_[*it];
      if (!e.voided && e.maskedCard == masked && sameAmount(e)) {
        id = e.id;
        break;
      }
    }
    if (id.empty()) {
      if (!automatic) return Base(r, kDeclined, "TRANSACTION NOT FOUND");
      // As card networks keep a reversal that overtook its original: kept by trace number, it
      // voids the original that arrives later (a slow SALE, a VOID sent after a short timeout).
      if (!trace.empty()) reversalsAhead_[trace] = r.hasAmount ? r.amountCents : -1;
      // The reply is a success even though nothing was voided. A later reversal with the same
      // trace replaces the remembered amount.
      Reply reply = Base(r, success, "NOTHING TO REVERSE");
      reply.Set("ZTINVOICENUMBER", r.Invoice());
      return reply;
    }
  }
  // An explicit id that was never stored, such as the id of a declined payment, declines here.
  const auto it = entries_.find(id);
  if (it == entries_.end()) {
    Reply reply = Base(r, kDeclined, "TRANSACTION NOT FOUND");
    reply.Set("ZTUNIQUEID", id);
    return reply;
  }
  Entry& e = it->second;
  // Each entry is voidable once; a second VOID declines.
  if (e.voided) {
    Reply reply = Base(r, kDeclined, "ALREADY VOIDED");
    reply.Set("ZTUNIQUEID", id);
    return reply;
  }
  // Voided entries drop out of batch totals, trace and card searches, and FORCE lookups.
  e.voided = true;
  Reply reply = Base(r, success, "VOIDED");
  reply.Set("ZTUNIQUEID", id);
  reply.Set("AMOUNT", FormatCents(e.cents));
  reply.Set("MACCOUNT", e.maskedCard);
  reply.Set("CCTYPE", e.cardType);
  // The request's invoice takes precedence; otherwise the original's invoice is returned.
  reply.Set("ZTINVOICENUMBER", Or(r.Invoice(), e.invoice));
  return reply;
}

// Removed tokens stay in the map flagged, so a second removal and any payment that uses them both
// decline with "INVALID TOKEN".
Reply Ledger::RemoveToken(const GatewayRequest& r) {
  const std::string token = r.Token();
  auto it = tokens_.find(token);
  if (token.empty() || it == tokens_.end() || it->second.removed) {
    return Base(r, kDeclined, "INVALID TOKEN");
  }
  it->second.removed = true;
  Reply reply = Base(r, kApproval, "TOKEN REMOVED");
  reply.Set("ZTTOKEN", token);
  reply.Set("MACCOUNT", it->second.maskedCard);
  reply.Set("CCTYPE", it->second.cardType);
  return reply;
}

// Totals the approved, unvoided entries of the open batch. SALE and FORCE count as sales and
// CREDIT as credits, while PREAUTH and other types are left out. For example, a SALE of 1000 and a
// CREDIT of 250 cents give a NETAMOUNT of 750 cents.
Reply Ledger::Batch(const GatewayRequest& r) {
  long saleCount = 0, creditCount = 0;
  long long saleCents = 0, creditCents = 0;
  for (const auto& [id, e] : entries_) {
    if (e.batch != batch_ || !e.approved || e.voided) continue;
    if (e.type == "SALE" || e.type == "FORCE") {
      ++saleCount;
      saleCents += e.cents;
    } else if (e.type == "CREDIT") {
      ++creditCount;
      creditCents += e.cents;
    }
  }
  const bool close = r.type == "CLOSE";
  Reply reply = Base(r, kApproval, close ? "BATCH CLOSED" : "BATCH OPEN");
  reply.Set("BATCHNUMBER", std::to_string(batch_));
  reply.Set("SALECOUNT", std::to_string(saleCount));
  reply.Set("SALEAMOUNT", FormatCents(saleCents));
  reply.Set("CREDITCOUNT", std::to_string(creditCount));
  reply.Set("CREDITAMOUNT", FormatCents(creditCents));
  reply.Set("NETAMOUNT", FormatCents(saleCents - creditCents));
  // CLOSE reports the totals of the batch it closes, then opens the next. Existing entries keep
  // their old batch number, so they no longer count.
  if (close) ++batch_;
  return reply;
}

// Needs an approved entry, but it may be voided. Each update replaces the EMV data stored before.
Reply Ledger::UpdateEmv(const GatewayRequest& r) {
  const std::string id = r.UniqueId();
  auto it = entries_.find(id);
  if (id.empty() || it == entries_.end() || !it->second.approved) {
    Reply reply = Base(r, kDeclined, "TRANSACTION NOT FOUND");
    reply.Set("ZTUNIQUEID", id);
    return reply;
  }
  it->second.emvUpdate = r.EmvTags();
  Reply reply = Base(r, kApproval, "EMV DATA UPDATED");
  reply.Set("ZTUNIQUEID", id);
  return reply;
}

// Leaves the ledger unchanged. For example, an amount of 2000 cents with a fee of 100 gives a card
// amount of 2100 and a cash amount of 2000.
Reply Ledger::ConsumerFee(const GatewayRequest& r, long long feeCents) {
  Reply reply = Base(r, kApproval, "CONSUMER FEE");
  reply.Set("ZTINVOICENUMBER", r.Invoice());
  reply.Set("CONSUMERFEEAMOUNT", FormatCents(feeCents));
  reply.Set("CARDTRANSACTIONAMOUNT", FormatCents(r.amountCents + feeCents));
  reply.Set("CASHTRANSACTIONAMOUNT", FormatCents(r.amountCents));
  return reply;
}

}  // namespace zt::sim::gateway
