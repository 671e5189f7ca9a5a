// Loads the ztIngenico shared library at run time, as a point-of-sale host does, and releases
// the result blocks its entry points hand over with the matching call.
#pragma once

#include <string>

namespace zthost {

using EntryPoint = char* (*)(const char* parameters);

// The library stays loaded until the process ends, as in a POS: it may still run threads of its
// own (the PIN pad link's reader) when the host is done with it, and unloading code under a
// running thread would crash; its process-wide state also stays reachable for leak checkers.
class Library {
 public:
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // False, with `error` set, when the file cannot be loaded.
  bool Open(const std::string& path, std::string* error);
  // nullptr when the library does not export `name`.
  EntryPoint Find(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// Releases a block returned by an entry point: free() here, CoTaskMemFree on Windows.
void FreeResult(char* block);

// Folder of the running executable ("" when unknown).
std::string ExecutableDirectory();

// File name of the shared library on this platform.
const char* LibraryFileName();

}  // namespace zthost
