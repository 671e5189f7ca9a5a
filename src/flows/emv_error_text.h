// The terminal's reasons for ending a chip transaction on its own (tag 1010 of a 33.05 answer):
// the text shown to the host, and the failure code each reason ends the transaction with.
#pragma once

#include <string>

namespace zt {

// Text of a terminal error code ("CAN" -> "Transaction cancelled"). Codes are compared exactly;
// an unknown code is its own text (the empty code stays empty).
std::string EmvErrorText(const std::string& code);

// Failure code of a terminal error code: CAN 725, CRPRE 717, CDIV and CNSUP 718, CABLK 719,
// any other (the empty code included) 720.
int EmvErrorFailureCode(const std::string& code);

}  // namespace zt
