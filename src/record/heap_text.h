// Results of the char* members: a new[] block holding the text and its NUL, which the caller
// releases with delete[].
#pragma once

#include <string>

namespace zt {

char* HeapCopy(const std::string& text);

// Copies a member's new[] result into a block the host releases (COM task memory on Windows,
// malloc elsewhere) and releases the member's block. A null result gives the empty text.
char* HandOverResult(char* memberResult);

}  // namespace zt
