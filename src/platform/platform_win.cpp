// Windows side of the platform layer: time conversion, COM task memory, the Application event
// log, folders.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace zt::platform {
namespace {
std::mutex eventMutex;
std::string lastEvent;
}  // namespace

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

std::tm UtcTime(std::time_t t) {
  std::tm out{};
  gmtime_s(&out, &t);
  return out;
}

char* AllocateResultBlock(const char* text, std::size_t length) {
  char* block = static_cast<char*>(CoTaskMemAlloc(length + 1));
  if (!block) return nullptr;
  if (length) std::memcpy(block, text, length);
  block[length] = '\0';
  return block;
}

void ReleaseResultBlock(char* block) { CoTaskMemFree(block); }

void ReportEvent(const std::string& source, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(eventMutex);
    lastEvent = text;
  }
  // Each byte becomes one wide character of the same value.
  std::wstring wsource(source.begin(), source.end());
  std::wstring wtext;
  for (unsigned char c : text) wtext.push_back(static_cast<wchar_t>(c));
  HANDLE h = RegisterEventSourceW(nullptr, wsource.c_str());
  if (!h) return;
  LPCWSTR strings[1] = {wtext.c_str()};
  ReportEventW(h, EVENTLOG_SUCCESS, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(h);
}

std::string LastEventReport() {
  std::lock_guard<std::mutex> lock(eventMutex);
  return lastEvent;
}

void PutSetting(const char* name, const std::optional<std::string>& value) {
  // An empty value removes the name, from the C runtime's copy and from the process's.
  _putenv_s(name, value ? value->c_str() : "");
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A C stream without a buffer: each fwrite is one write to the system.
bool AppendFile::Open(const std::string& path) {
  Close();
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);
  handle_ = file;
  return true;
}

bool AppendFile::Append(const char* data, std::size_t size) {
  std::FILE* file = static_cast<std::FILE*>(handle_);
  return file && std::fwrite(data, 1, size, file) == size && std::fflush(file) == 0;
}

void AppendFile::Close() {
  if (handle_) std::fclose(static_cast<std::FILE*>(handle_));
  handle_ = nullptr;
}

void* OpenLibrary(const std::string& path, std::string* error) {
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h && error) *error = "LoadLibrary failed: " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(h);
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace zt::platform
