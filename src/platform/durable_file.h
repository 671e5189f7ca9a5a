// Files that must survive the process (a crash, a kill, a power cut) and locks that the system
// drops when their process ends, however it ends. The outcome journal is built on these.
#pragma once

#include <string>
#include <vector>

namespace zt::platform {

// What separates a folder from the name in it, as the system writes paths.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Creates `path` and any missing parent, the folders it creates owner-only (0700 here; on
// Windows with the owner-only descriptor of CreateOwnerOnlyDirectory, which what is created
// inside inherits). True when `path` is a folder
// afterwards; `error` says why not.
bool CreatePrivateDirectory(const std::string& path, std::string* error);

// Replaces `path` with `bytes` so that, once this returns true, the new content survives a crash
// or a power cut and no reader ever sees a part of it: written to "<path>.tmp" (owner-only),
// flushed to the disk, renamed over `path`, and the folder's entry flushed too (FlushFileBuffers
// and a write-through MoveFileEx on Windows). False with `error` set when any step fails.
bool WriteDurableFile(const std::string& path, const std::string& bytes, std::string* error);

// Removes `path` and flushes its folder; true when it is gone (also when it was never there).
bool RemoveDurableFile(const std::string& path);

// Renames `from` to `to` (replacing it), also while `from` is open; false when it fails.
bool RenameFile(const std::string& from, const std::string& to);

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// Names (not paths) of the regular files in `folder`; empty when it cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder);

// The per-user folder for state that outlives a process: %LOCALAPPDATA%\<windowsName> on
// Windows; $XDG_STATE_HOME/<posixName>, else ~/.local/state/<posixName> elsewhere. "" when the
// environment names no such place.
std::string PerUserStateDirectory(const std::string& windowsName, const std::string& posixName);

// This process's id.
unsigned long ProcessId();

// An exclusive lock on a file (created owner-only when absent): flock here, LockFileEx on
// Windows. The system releases it when the process ends, also by SIGKILL or TerminateProcess,
// so a lock that can be taken means its former holder is gone. Two FileLocks on one file
// exclude each other within one process too.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // One try, no waiting: false when another holder has it or the file cannot be opened.
  bool TryLock(const std::string& path);
  bool held() const { return handle_ != nullptr; }
  // Unlocks and closes; the file stays.
  void Release();

 private:
  void* handle_ = nullptr;  // the platform's handle of the open file
};

}  // namespace zt::platform
