// Trace lines that copy a text from outside the library (a value of the host's parameters, a
// text from a gateway reply) copy at most kTraceCopyLimit bytes of it, followed by "..." when
// it was longer, so that no input can fill the trace log.
#pragma once

#include <cstddef>
#include <string>

namespace zt {

constexpr std::size_t kTraceCopyLimit = 256;

inline std::string TraceCopy(const std::string& text) {
  if (text.size() <= kTraceCopyLimit) return text;
  return text.substr(0, kTraceCopyLimit) + "...";
}

}  // namespace zt
