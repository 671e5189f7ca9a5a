// Results of the char* members: a new[] block holding the text and its NUL, which the caller
// releases with delete[].
#pragma once

#include <string>

namespace zt {

char* HeapCopy(const std::string& text);

}  // namespace zt
