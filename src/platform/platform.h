// What the library takes from the operating system, behind one small interface with a Windows
// and a POSIX implementation. No other folder includes a platform's system headers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace zt::platform {

// Pauses --------------------------------------------------------------------------------------
// Every fixed pause and poll interval goes through here. ZTINGENICO_PAUSE_SCALE (default 1)
// multiplies each pause so tests can run the flows fast; it changes time only.
void Pause(int milliseconds);
std::chrono::microseconds Scaled(int milliseconds);
double PauseScale();

// Settings ------------------------------------------------------------------------------------
// Environment value of `name`, or `fallback` when unset.
std::string Setting(const char* name, const std::string& fallback);
// Sets `name` in this process's environment to `value`, or removes it when `value` is nullopt.
void PutSetting(const char* name, const std::optional<std::string>& value);

// Time ----------------------------------------------------------------------------------------
std::time_t Now();
std::tm LocalTime(std::time_t t);
std::tm UtcTime(std::time_t t);
// Milliseconds part (0-999) of the current UTC time.
int UtcMilliseconds();
// strftime into an 80-byte buffer.
std::string FormatTime(const std::tm& t, const std::string& pattern);
// Tests pin the clock; nullopt returns to the real one.
void SetNowForTesting(std::optional<std::time_t> t);
// Offset of local time from UTC at `t`, in minutes (east positive).
int UtcOffsetMinutes(std::time_t t);

// Result blocks -------------------------------------------------------------------------------
// A block the host releases: CoTaskMemAlloc on Windows, malloc on POSIX (free()).
char* AllocateResultBlock(const char* text, std::size_t length);
void ReleaseResultBlock(char* block);

// Wiping memory ------------------------------------------------------------------------------
// Overwrites `size` bytes at `data` with zeros in a way the compiler may not drop as a dead
// store (explicit_bzero here, SecureZeroMemory on Windows). Buffers that held card data or
// credentials go through it before their memory is released or reused.
void WipeMemory(void* data, std::size_t size);

// Event log -----------------------------------------------------------------------------------
// <windows.h> defines ReportEvent as ReportEventA; where it came first, the name is ours again.
#ifdef ReportEvent
#undef ReportEvent
#endif
// One informational event under `source` (Windows Application log; syslog here).
void ReportEvent(const std::string& source, const std::string& text);
// The last report made by this process (tests).
std::string LastEventReport();

// Files ---------------------------------------------------------------------------------------
bool DirectoryExists(const std::string& path);

// Every file the library writes is opened through OwnerOnlyFile::Open, and every folder it makes
// is made by CreateOwnerOnlyDirectory. What they create is for the current user alone, whatever
// the umask: mode 0600 for a file, 0700 for a folder on POSIX; on Windows a protected security
// descriptor (nothing inherited from the folder above) whose one entry gives the current user
// full control. A file or folder that is already there is used as it is: its permissions are
// not changed.
enum class WriteMode {
  kAppend,   // writes go to the end of what the file holds
  kReplace,  // what the file held is discarded on opening
};

// A file open for writing. Nothing is buffered here: each Write hands its bytes to the system at
// once, so they are in the file even if the process ends right after.
class OwnerOnlyFile {
 public:
  OwnerOnlyFile() = default;
  ~OwnerOnlyFile() { Close(); }
  OwnerOnlyFile(const OwnerOnlyFile&) = delete;
  OwnerOnlyFile& operator=(const OwnerOnlyFile&) = delete;

  // Closes what was open, then opens `path`, creating it owner-only when it is absent; false
  // when it cannot be opened (a missing folder is not created).
  bool Open(const std::string& path, WriteMode mode);
  bool IsOpen() const { return handle_ != nullptr; }
  // Writes all the bytes in one write (more only when the system takes a part of them); false
  // when writing failed or the file is not open.
  bool Write(const char* data, std::size_t size);
  void Close();

 private:
  void* handle_ = nullptr;  // the platform's handle of the open file
};

// Appends bytes to a file (OwnerOnlyFile, kAppend); false when it cannot be opened or written.
bool AppendToFile(const std::string& path, const std::string& bytes);
// Makes the folder `path` (its parent must exist) owner-only; true when it was made or is
// already there as a folder.
bool CreateOwnerOnlyDirectory(const std::string& path);

// Shared libraries (the loaded terminal library, tests that load the product) -----------------
void* OpenLibrary(const std::string& path, std::string* error);
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// Byte streams for the terminal link ---------------------------------------------------------
// A connected TCP socket or an open serial port, read from one thread and written from another.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Writes all bytes; false when the link is gone.
  virtual bool Write(const void* data, std::size_t size) = 0;
  // Waits up to timeoutMs for data; returns bytes read (>0), 0 on timeout, -1 when closed.
  virtual long Read(void* buffer, std::size_t size, int timeoutMs) = 0;
  // Unblocks readers and releases the handle; safe to call twice.
  virtual void Close() = 0;
};

// TCP connect with a bound on the connect time. nullptr and `error` set on failure.
ByteStream* ConnectTcp(const std::string& host, int port, int timeoutMs, std::string* error);
// Serial port, 8N1 raw at `baud`. "COMn" names map to the platform's serial devices; a device
// path is taken as it is.
ByteStream* OpenSerial(const std::string& port, int baud, std::string* error);
// Device path a "COMn" name maps to here (COM5 -> /dev/ttyS4 on POSIX, \\.\COM5 on Windows);
// other names unchanged.
std::string SerialDevicePath(const std::string& port);
// n of a "COMn" name (one to three digits, n >= 1), else 0.
int ComPortNumber(const std::string& port);

// Listening TCP socket (simulators).
class Listener {
 public:
  virtual ~Listener() = default;
  virtual int Port() const = 0;
  // Waits up to timeoutMs for a connection; nullptr on timeout or when closed.
  virtual ByteStream* Accept(int timeoutMs) = 0;
  virtual void Close() = 0;
};
// Port 0 picks a free port.
Listener* ListenTcp(const std::string& host, int port, std::string* error);

// Pseudo-terminal (simulators): the master end as a stream, and the slave device path.
ByteStream* OpenPseudoTerminal(std::string* slavePath, std::string* error);

}  // namespace zt::platform
