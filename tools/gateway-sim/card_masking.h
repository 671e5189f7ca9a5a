// Masks card data in request and reply texts before the simulator records or prints them:
// card numbers keep their first six and last four digits; tracks, CVV, PIN data, the chip's card
// items and gateway passwords become "****". Works on malformed texts too.
#pragma once

#include <string>

namespace zt::sim::gateway {

std::string MaskCardData(const std::string& text);
// First six and last four digits visible; "****" for anything shorter than a card number.
std::string MaskCardNumber(const std::string& number);
// A tag list with the values of its card items masked.
std::string MaskTagList(const std::string& list);

}  // namespace zt::sim::gateway
