// Amounts as the gateway takes them: digits, ".", two digits.
#include "text/text_helpers.h"

namespace zt {

std::string NormalizeAmount(const std::string& amount) {
  if (amount.empty() || amount == "0") return "0.00";
  // Only digits with at most one point and at most two digits after it are amounts; anything
  // else is refused here so that the parameter checks can report it instead of charging a
  // tenfold or hundredfold amount.
  std::size_t point = std::string::npos;
  for (std::size_t i = 0; i < amount.size(); ++i) {
    const char c = amount[i];
    if (c == '.') {
      if (point != std::string::npos) return {};
      point = i;
    } else if (c < '0' || c > '9') {
      return {};
    }
  }
  if (point == std::string::npos) return amount + ".00";
  const std::size_t decimals = amount.size() - point - 1;
  if (decimals > 2) return {};
  if (point == 0 && decimals == 0) return {};  // "." alone
  std::string fraction = amount.substr(point + 1);
  fraction.append(2 - decimals, '0');
  return amount.substr(0, point) + "." + fraction;
}

std::string AmountDigits(const std::string& amount) {
  std::string digits;
  for (char c : amount)
    if (c != '.') digits.push_back(c);
  return digits;
}

bool AmountToCents(const std::string& amount, long* cents) {
  constexpr long kMaxCents = 2147483647L;
  if (amount.size() < 3 || amount[amount.size() - 3] != '.') return false;
  long value = 0;
  for (std::size_t i = 0; i < amount.size(); ++i) {
    if (i == amount.size() - 3) continue;
    const char c = amount[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (value > (kMaxCents - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *cents = value;
  return true;
}

}  // namespace zt
