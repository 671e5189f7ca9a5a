/*
 * Moves result texts between allocators: HeapCopy makes a new[] copy that includes the NUL, and
 * HandOverResult copies a result into a block the host releases.
 */
#include "record/heap_text.h"

#include <cstring>

#include "platform/platform.h"
#include "text/secure_string.h"

namespace zt {

char* HeapCopy(const std::string& text) {
  char* block = new char[text.size() + 1];
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

char* HandOverResult(char* memberResult) {
  SecureString result;
  if (memberResult) {
    result.assign(memberResult);
    // The text is wiped before delete[] so it never lingers in freed memory.
    platform::WipeMemory(memberResult, result.size());
    delete[] memberResult;
  }
  // Results of any length pass whole.
  return platform::AllocateResultBlock(result.data(), result.size());
}

}  // namespace zt
