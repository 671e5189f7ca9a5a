// Bytes as hexadecimal text and back, for comparing binary values in test messages and for
// writing byte fixtures.
#pragma once

#include <string>

namespace zt::test {

inline std::string Hex(const std::string& bytes, bool upper = false) {
  static const char kLower[] = "0123456789abcdef", kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Pairs of hexadecimal digits as bytes; a last odd digit is dropped.
inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace zt::test
