// Windows side of the durable files and file locks: FlushFileBuffers, a write-through
// MoveFileEx, LockFileEx.
#include <windows.h>

#include <cstdlib>

#include "platform/durable_file.h"
#include "platform/platform.h"

namespace zt::platform {
namespace {

// GetLastError is read when this is called, so it must come right after the failing call.
std::string LastErrorText(const char* step, const std::string& path) {
  return std::string(step) + " " + path + ": Windows error " + std::to_string(GetLastError());
}

// Splits at either separator: "C:\a" gives "C:", "a\b" gives "a", and "a" gives "."; a leading
// separator gives "", which CreatePrivateDirectory takes as the root.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool CreatePrivateDirectory(const std::string& path, std::string* error) {
  if (IsFolder(path)) return true;
  // Something that exists but is not a folder stops the walk with an error.
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    *error = path + " is not a folder";
    return false;
  }
  const std::string parent = ParentOf(path);
  // A drive ("C:") or the current folder ends the walk up.
  const bool root = parent.empty() || parent == path || parent == "." ||
                    (parent.size() == 2 && parent[1] == ':');
  if (!root && !CreatePrivateDirectory(parent, error)) return false;
  // A failed create still counts as success when the folder exists afterwards, as when another
  // process made it in the meantime.
  if (!CreateOwnerOnlyDirectory(path) && !IsFolder(path)) {
    *error = LastErrorText("cannot create", path);
    return false;
  }
  return true;
}

bool WriteDurableFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temporary = path + ".tmp";
  // Share mode 0 keeps any other handle from opening the temporary file while it is written;
  // CREATE_ALWAYS replaces a leftover one.
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = LastErrorText("cannot create", temporary);
    return false;
  }
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
    // A call that writes nothing counts as failure, so the loop cannot spin; `done` grows by what
    // each call wrote.
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  if (!ok) *error = LastErrorText("cannot write", temporary);
  // FlushFileBuffers pushes the written bytes to the disk before the rename makes them visible
  // under `path`.
  if (ok && !FlushFileBuffers(file)) {
    *error = LastErrorText("cannot flush", temporary);
    ok = false;
  }
  CloseHandle(file);
  if (!ok) {
    // The partial temporary file is removed on any failure before the rename, so no "<path>.tmp"
    // stays behind.
    DeleteFileA(temporary.c_str());
    return false;
  }
  // Write-through: the call returns once the rename is on the disk.
  if (!MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = LastErrorText("cannot rename into", path);
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

// No folder flush is done here; a file or folder that is not there counts as removed.
bool RemoveDurableFile(const std::string& path) {
  if (DeleteFileA(path.c_str())) return true;
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  // Sharing read, write and delete lets the file be read while another handle has it open or is
  // renaming it.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                            FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      CloseHandle(file);
      return false;
    }
    if (n == 0) break;
    bytes->append(buffer, n);
  }
  CloseHandle(file);
  return true;
}

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // "\*" lists every entry; anything with the directory attribute, "." and ".." included, is
  // skipped, and the rest come in FindNextFileA's order.
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string PerUserStateDirectory(const std::string& windowsName, const std::string&) {
  const char* local = std::getenv("LOCALAPPDATA");
  // Only LOCALAPPDATA is consulted; when it is unset or empty, the empty result tells the caller
  // there is no such place.
  if (local && *local) return std::string(local) + "\\" + windowsName;
  return {};
}

unsigned long ProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

bool FileLock::TryLock(const std::string& path) {
  // Any lock this object held is let go first, so a failed try leaves it holding none.
  Release();
  // Shared for reading and writing: the lock, not the sharing mode, is what excludes.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  // Locks one byte at offset zero, exclusively and without waiting; the system drops the lock when
  // the handle closes or the process ends.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    CloseHandle(file);
    return false;
  }
  handle_ = file;
  return true;
}

void FileLock::Release() {
  if (!handle_) return;
  HANDLE file = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  OVERLAPPED at{};
  // Unlocks the same one-byte range that TryLock locked, since UnlockFileEx needs the range to
  // match.
  UnlockFileEx(file, 0, 1, 0, &at);
  CloseHandle(file);
}

}  // namespace zt::platform
