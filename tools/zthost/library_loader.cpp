/*
 * Loads the terminal library at run time and looks up its entry points. A Windows branch uses
 * LoadLibrary, GetProcAddress and CoTaskMemFree, and a dlopen branch serves other systems. Find
 * gives nullptr while no library is open. ExecutableDirectory and LibraryFileName give the running
 * program's folder and the platform's library file name.
 */
#include "library_loader.h"

#include "ztIngenico.h"

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace zthost {

#ifdef _WIN32

bool Library::Open(const std::string& path, std::string* error) {
  handle_ = LoadLibraryA(path.c_str());
  if (!handle_ && error) *error = "LoadLibrary failed with code " + std::to_string(GetLastError());
  return handle_ != nullptr;
}

EntryPoint Library::Find(const char* name) const {
  if (!handle_) return nullptr;
  // Through a generic function pointer: GetProcAddress's type is not the entry point's.
  return reinterpret_cast<EntryPoint>(
      reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
}

void FreeResult(char* block) { CoTaskMemFree(block); }

std::string ExecutableDirectory() {
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A count of MAX_PATH means the path was cut short, so no directory is returned rather than a
  // wrong one.
  if (n == 0 || n == MAX_PATH) return {};
  std::string path(buffer, n);
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const char* LibraryFileName() { return "ztIngenico.dll"; }

#else

bool Library::Open(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every symbol at load, so a library lacking one fails here instead of at its
  // first call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && error) {
    // dlerror can return null, hence the fallback text.
    const char* why = dlerror();
    *error = why ? why : "dlopen failed";
  }
  return handle_ != nullptr;
}

EntryPoint Library::Find(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<EntryPoint>(dlsym(handle_, name));
}

void FreeResult(char* block) { std::free(block); }

std::string ExecutableDirectory() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink writes no terminating null and may fill the whole buffer when the path is longer, so
  // a full buffer is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The name the dynamic linker knows the library by (its SONAME): the run-time package holds it;
// the bare libztIngenico.so is only there for linking, with the development files.
#define ZTHOST_TEXT(x) #x
// Two macro levels make ZTINGENICO_VERSION_MAJOR expand to its number before it is turned into
// text; one level would give the macro's name.
#define ZTHOST_NUMBER_TEXT(x) ZTHOST_TEXT(x)
const char* LibraryFileName() {
  return "libztIngenico.so." ZTHOST_NUMBER_TEXT(ZTINGENICO_VERSION_MAJOR);
}

#endif

}  // namespace zthost
