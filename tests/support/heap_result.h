// Results of the char* members are new[] blocks the caller releases: take one into a string.
#pragma once

#include <string>

namespace zt::test {

inline std::string TakeResult(char* block) {
  std::string text = block ? block : "";
  delete[] block;
  return text;
}

}  // namespace zt::test
