// The C entry points. They parse nothing and catch everything: the member's new[] result is
// copied whole into a block the host releases (COM task memory on Windows, malloc here), and any
// exception that escapes a member becomes an error result instead of crossing into C.
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "record/error_codes.h"
#include "record/heap_text.h"
#include "ztIngenico.h"

namespace zt {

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
