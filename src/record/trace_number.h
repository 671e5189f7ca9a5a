// The trace number that identifies a transaction to the gateway when the host gives none.
#pragma once

#include <ctime>
#include <string>

namespace zt {

// 17 digits: local time "%y%j%H%M%S" (11), the milliseconds of the current UTC time (3) and a
// random number from 1 to 999 (3), each part with leading zeros. Never a number that passes the
// Luhn check: the random part is moved on by one when it would.
std::string GenerateTraceNumber();

// The same from given parts (tests): `random` is taken modulo 999, plus 1.
std::string ComposeTraceNumber(const std::tm& local, int utcMilliseconds, unsigned long random);

}  // namespace zt
