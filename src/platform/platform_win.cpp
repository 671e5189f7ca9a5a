// Windows side of the platform layer: time conversion, COM task memory, the Application event
// log, owner-only files and folders.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

void WipeMemory(void* data, std::size_t size) {
  if (data && size) SecureZeroMemory(data, size);
}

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

namespace {

// Security attributes for what the library creates: a protected DACL (nothing inherited from
// the folder above) with one entry giving the current user (the process token's user) full
// control. A folder's entry is inherited by what is created inside it.
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(bool folder) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const BOOL haveUser =
        size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!haveUser) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // The ACE's SidStart field is the first DWORD of the SID.
    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl_.resize(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    const DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // nullptr when the descriptor could not be made: then nothing is created.
  SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<BYTE> user_;  // TOKEN_USER and the SID it points into
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

}  // namespace

// A Win32 file handle. Appending opens with FILE_APPEND_DATA alone, so every write goes to the
// end of the file, as O_APPEND does. Other processes may read, write and delete meanwhile, as
// they could with the C runtime's streams.
bool OwnerOnlyFile::Open(const std::string& path, WriteMode mode) {
  Close();
  OwnerOnlySecurity security(false);
  if (!security.Attributes()) return false;
  const bool append = mode == WriteMode::kAppend;
  HANDLE h = CreateFileA(path.c_str(), append ? (FILE_APPEND_DATA | SYNCHRONIZE) : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         security.Attributes(), append ? OPEN_ALWAYS : CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

bool OwnerOnlyFile::Write(const char* data, std::size_t size) {
  if (!handle_) return false;
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, chunk, &written, nullptr) || written == 0)
      return false;
    data += written;
    size -= written;
  }
  return true;
}

void OwnerOnlyFile::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool CreateOwnerOnlyDirectory(const std::string& path) {
  OwnerOnlySecurity security(true);
  if (!security.Attributes()) return false;
  if (CreateDirectoryA(path.c_str(), security.Attributes())) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path);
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
