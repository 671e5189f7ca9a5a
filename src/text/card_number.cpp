/*
 * Luhn check: every second digit from the right is doubled, less nine when above nine; the sum
 * must be a multiple of ten.
 */
#include "text/text_helpers.h"

namespace zt {

bool LuhnValid(const std::string& digits) {
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (d < 0 || d > 9) return false;
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return !digits.empty() && sum % 10 == 0;
}

}  // namespace zt
