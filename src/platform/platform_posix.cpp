// POSIX side of the platform layer: time conversion, result blocks, syslog, folders.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace zt::platform {
namespace {
std::mutex eventMutex;
std::string lastEvent;
}  // namespace

// The _r form writes into the caller's tm rather than the C library's shared static result, so
// calls on different threads do not overwrite each other.
std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::tm UtcTime(std::time_t t) {
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

// Copies length bytes and adds a terminating zero, so a length of 0 gives a one-byte empty string;
// nullptr when malloc fails.
char* AllocateResultBlock(const char* text, std::size_t length) {
  char* block = static_cast<char*>(std::malloc(length + 1));
  if (!block) return nullptr;
  if (length) std::memcpy(block, text, length);
  block[length] = '\0';
  return block;
}

void ReleaseResultBlock(char* block) { std::free(block); }

void WipeMemory(void* data, std::size_t size) {
  if (data && size) explicit_bzero(data, size);
}

// The text is stored first, under its own lock, and logMutex then lets only one openlog, syslog
// and closelog sequence run at a time, because ident is shared by every call.
void ReportEvent(const std::string& source, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(eventMutex);
    lastEvent = text;
  }
  // openlog keeps the identity pointer, so it must outlive the call.
  static std::string ident;
  static std::mutex logMutex;
  std::lock_guard<std::mutex> lock(logMutex);
  ident = source;
  openlog(ident.c_str(), LOG_PID, LOG_USER);
  syslog(LOG_INFO, "%s", text.c_str());
  closelog();
}

std::string LastEventReport() {
  std::lock_guard<std::mutex> lock(eventMutex);
  return lastEvent;
}

void PutSetting(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The descriptor is kept in the handle, offset by one so that descriptor 0 is not "closed".
namespace {
// For example, descriptor 0 is stored as handle 1, and Descriptor turns handle 1 back into 0; a
// null handle (value 0) therefore always means closed.
int Descriptor(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)) - 1; }
void* Handle(int descriptor) { return reinterpret_cast<void*>(std::intptr_t{descriptor} + 1); }
}  // namespace

// Owner read and write only; the umask can take bits away, never add them.
constexpr mode_t kOwnerOnlyFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerOnlyFolderMode = S_IRWXU;

bool OwnerOnlyFile::Open(const std::string& path, WriteMode mode) {
  Close();
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::kAppend ? O_APPEND : O_TRUNC);
  int fd = -1;
  // open is retried when a signal interrupts it (EINTR); the mode is used only when the file is
  // created.
  do {
    fd = open(path.c_str(), flags, kOwnerOnlyFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  handle_ = Handle(fd);
  return true;
}

bool OwnerOnlyFile::Write(const char* data, std::size_t size) {
  if (!handle_) return false;
  while (size > 0) {
    const ssize_t n = write(Descriptor(handle_), data, size);
    // A partial write moves data and size on and loops: if 10 bytes are asked and 6 are taken, the
    // next pass writes the last 4. A write of zero bytes counts as failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void OwnerOnlyFile::Close() {
  if (handle_) close(Descriptor(handle_));
  handle_ = nullptr;
}

bool CreateOwnerOnlyDirectory(const std::string& path) {
  if (mkdir(path.c_str(), kOwnerOnlyFolderMode) == 0) return true;
  // EEXIST alone could mean a file of that name, so it counts as success only when the path is a
  // folder.
  return errno == EEXIST && DirectoryExists(path);
}

void* OpenLibrary(const std::string& path, std::string* error) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror describes the latest dl failure; error is left as it was on success or when it is
  // null.
  if (!h && error) *error = dlerror();
  return h;
}

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) {
  if (library) dlclose(library);
}

}  // namespace zt::platform
