// POSIX side of the durable files and file locks: fsync of the file and of its folder, rename,
// flock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/durable_file.h"

namespace zt::platform {
namespace {

// Folders and files created here are for the owner alone; a folder that already exists keeps its
// mode, because only mkdir applies this one.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Reads errno when it is called, so it must follow the failing call before anything else can
// change errno.
std::string ErrnoText(const char* step, const std::string& path) {
  return std::string(step) + " " + path + ": " + std::strerror(errno);
}

// "a" gives ".", "/a" gives "/", and "x/y/z" gives "x/y"; "/" is its own parent, which ends
// CreatePrivateDirectory's walk up.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A renamed or removed entry is durable only once its folder is.
bool SyncFolder(const std::string& folder) {
  // The folder is opened read-only just to get a descriptor that fsync accepts.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Loops over short writes and retries a write interrupted by a signal; a write of zero bytes
// counts as failure, so the loop cannot spin.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Parents are created first: "a/b/c" makes "a", then "a/b", then "a/b/c". An existing non-folder
// on the way stops the walk with an error.
bool CreatePrivateDirectory(const std::string& path, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = path + " is not a folder";
    return false;
  }
  const std::string parent = ParentOf(path);
  if (parent != path && !CreatePrivateDirectory(parent, error)) return false;
  // EEXIST is accepted because another process may create the same folder between the stat and the
  // mkdir.
  if (mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    *error = ErrnoText("cannot create", path);
    return false;
  }
  return true;
}

bool WriteDurableFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temporary = path + ".tmp";
  // O_TRUNC drops any "<path>.tmp" left behind by an earlier failed write.
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) {
    *error = ErrnoText("cannot create", temporary);
    return false;
  }
  const bool written = WriteAll(fd, bytes);
  // errno is saved after each step because fsync and close may overwrite it before the message is
  // built.
  const int writeErrno = errno;
  const bool synced = written && fsync(fd) == 0;
  const int syncErrno = errno;
  close(fd);
  if (!synced) {
    errno = written ? syncErrno : writeErrno;
    *error = ErrnoText(written ? "cannot sync" : "cannot write", temporary);
    unlink(temporary.c_str());
    return false;
  }
  // rename replaces `path` in one step, so a reader sees either the old file or the whole new one.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    *error = ErrnoText("cannot rename into", path);
    unlink(temporary.c_str());
    return false;
  }
  // When this fails, the new content is already in place under `path`; only its durability is
  // unconfirmed.
  if (!SyncFolder(ParentOf(path))) {
    *error = ErrnoText("cannot sync the folder of", path);
    return false;
  }
  return true;
}

bool RemoveDurableFile(const std::string& path) {
  // A missing file counts as removed, and the folder sync's result is not checked.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  SyncFolder(ParentOf(path));
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // On a read error, `bytes` may hold part of the file, since it is cleared only before reading
  // starts.
  bytes->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  // Entries come in readdir order, unsorted; stat follows links, so a link to a regular file is
  // listed.
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string PerUserStateDirectory(const std::string&, const std::string& posixName) {
  const char* state = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME counts only when it is an absolute path; otherwise HOME plus ".local/state" is
  // used.
  if (state && *state == '/') return std::string(state) + "/" + posixName;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/" + posixName;
  return {};
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

bool FileLock::TryLock(const std::string& path) {
  // Any lock this object held is let go first, so a failed try leaves it holding none.
  Release();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return false;
  int rc;
  do {
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; only an interrupting
    // signal is retried.
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return false;
  }
  // The descriptor plus one, so that descriptor 0 is not the null handle.
  handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
  return true;
}

void FileLock::Release() {
  if (!handle_) return;
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle_) - 1);
  // handle_ is cleared before unlocking, so a second Release does nothing.
  handle_ = nullptr;
  flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace zt::platform
