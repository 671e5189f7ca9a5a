// The C entry points. They parse nothing and catch everything: the member's new[] result is
// copied whole into a block the host releases (COM task memory on Windows, malloc here), and any
// exception that escapes a member becomes an error result instead of crossing into C.
#include <cstring>
#include <new>

#include "interface/error_codes.h"
#include "interface/heap_text.h"
#include "platform/platform.h"
#include "ztIngenico.h"

namespace zt {

char* HeapCopy(const std::string& text) {
  char* block = new char[text.size() + 1];
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

char* HandOverResult(char* memberResult) {
  std::string result;
  if (memberResult) {
    result.assign(memberResult);
    delete[] memberResult;
  }
  // Results of any length pass whole.
  return platform::AllocateResultBlock(result.data(), result.size());
}

namespace {

using Member = char* (ztIngenicoFuncs::MyZtIngenicoFuncs::*)(const char*);

char* CallMember(Member member, const char* parameters) {
  std::string failure;
  try {
    ztIngenicoFuncs::MyZtIngenicoFuncs instance;
    return HandOverResult((instance.*member)(parameters ? parameters : ""));
  } catch (const std::bad_alloc&) {
    failure = ErrorResult(kErrInternal, "OUT OF MEMORY");
  } catch (...) {
    failure = ErrorResult(kErrInternal, "INTERNAL ERROR");
  }
  return platform::AllocateResultBlock(failure.data(), failure.size());
}

}  // namespace
}  // namespace zt

extern "C" {

ZTINGENICO_API char* Ext_Ingenico_ProcessOnDemand(const char* parameters) {
  return zt::CallMember(&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_ProcessOnDemand,
                        parameters);
}

ZTINGENICO_API char* Ext_Ingenico_ProcessCardRead(const char* parameters) {
  return zt::CallMember(&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_ProcessCardRead,
                        parameters);
}

ZTINGENICO_API char* Ext_Ingenico_ZtCustom(const char* parameters) {
  return zt::CallMember(&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_ZtCustom, parameters);
}

}  // extern "C"
