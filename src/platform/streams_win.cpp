// Windows byte streams for the terminal link and the simulators: Winsock TCP sockets and
// overlapped serial ports. Same contract as the POSIX version: one reader thread and one
// writer thread may use a stream at once; Close() wakes a blocked reader.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/platform.h"

namespace zt::platform {
namespace {

// Formats a failure as the operation name followed by the numeric Windows or Winsock code, so
// "connect" with code 10061 gives "connect: error 10061".
std::string LastErrorText(const char* what, DWORD code) {
  return std::string(what) + ": error " + std::to_string(code);
}

// Winsock must be started before any socket call; call_once runs WSAStartup a single time per
// process, whichever thread connects or listens first.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// A connected TCP socket. Close shuts both directions so a reader waiting in WSAPoll wakes, while
// the handle itself is released only in the destructor, so a Read running alongside Close still
// uses the same handle.
class SocketStream : public ByteStream {
 public:
  explicit SocketStream(SOCKET s) : socket_(s) {}
  ~SocketStream() override {
    Close();
    closesocket(socket_);
  }
  // writeMutex_ keeps writes from two threads from interleaving. send may take only part of the
  // buffer, so the loop advances by what was sent until nothing is left, and returns false on the
  // first socket error or once the stream is closed.
  bool Write(const void* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(writeMutex_);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      if (closed_) return false;
      const int n = send(socket_, p, static_cast<int>(size), 0);
      if (n == SOCKET_ERROR) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // Returns the bytes read, 0 when the timeout passed with nothing ready, or -1 when closed, on a
  // poll error, or when recv reports end of stream (0) or an error.
  long Read(void* buffer, std::size_t size, int timeoutMs) override {
    if (closed_) return -1;
    WSAPOLLFD pfd{socket_, POLLRDNORM, 0};
    const int r = WSAPoll(&pfd, 1, timeoutMs);
    // Checking closed_ after the wait turns the wake-up caused by Close's shutdown into -1 instead
    // of a read.
    if (r < 0 || closed_) return -1;
    if (r == 0) return 0;
    const int n = recv(socket_, static_cast<char*>(buffer), static_cast<int>(size), 0);
    return n > 0 ? n : -1;
  }
  // exchange lets only the first Close shut the socket down; later calls, including the
  // destructor's, do nothing.
  void Close() override {
    if (!closed_.exchange(true)) shutdown(socket_, SD_BOTH);
  }

 private:
  SOCKET socket_;
  std::atomic<bool> closed_{false};
  std::mutex writeMutex_;
};

// Overlapped I/O, so a read waiting in one thread does not hold up a write in another.
class SerialStream : public ByteStream {
 public:
  // Manual-reset events, one per direction, so a pending read and a pending write each wait on
  // their own event.
  explicit SerialStream(HANDLE h) : handle_(h) {
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~SerialStream() override {
    Close();
    CloseHandle(handle_);
    CloseHandle(readEvent_);
    CloseHandle(writeEvent_);
  }
  // Issues one overlapped write and waits for it to finish; true only when every byte was written.
  bool Write(const void* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (closed_) return false;
    OVERLAPPED ov{};
    ov.hEvent = writeEvent_;
    DWORD written = 0;
    if (!WriteFile(handle_, data, static_cast<DWORD>(size), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    // Waiting with bWait TRUE keeps the stack OVERLAPPED alive until the write has ended.
    return GetOverlappedResult(handle_, &ov, &written, TRUE) && written == size;
  }
  // Starts an overlapped read and waits up to timeoutMs. On timeout the read is cancelled and then
  // waited on, because the OVERLAPPED and buffer must outlive the operation; bytes that arrived
  // before the cancel are still returned.
  long Read(void* buffer, std::size_t size, int timeoutMs) override {
    if (closed_) return -1;
    OVERLAPPED ov{};
    ov.hEvent = readEvent_;
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), nullptr, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) return -1;
      // Any other wait result falls through to GetOverlappedResult below.
      if (WaitForSingleObject(readEvent_, static_cast<DWORD>(timeoutMs)) == WAIT_TIMEOUT) {
        CancelIoEx(handle_, &ov);
        GetOverlappedResult(handle_, &ov, &got, TRUE);
        return closed_ ? -1 : static_cast<long>(got);
      }
    }
    if (!GetOverlappedResult(handle_, &ov, &got, TRUE)) return -1;
    return closed_ ? -1 : static_cast<long>(got);
  }
  // CancelIoEx with a null OVERLAPPED cancels every pending operation on the handle, so a reader
  // waiting in Read wakes, sees closed_ and returns -1.
  void Close() override {
    if (!closed_.exchange(true)) CancelIoEx(handle_, nullptr);
  }

 private:
  HANDLE handle_;
  HANDLE readEvent_;
  HANDLE writeEvent_;
  std::atomic<bool> closed_{false};
  std::mutex writeMutex_;
};

class TcpListener : public Listener {
 public:
  TcpListener(SOCKET s, int port) : socket_(s), port_(port) {}
  ~TcpListener() override {
    Close();
    closesocket(socket_);
  }
  int Port() const override { return port_; }
  // Returns nullptr on timeout, after Close, or when accept fails; TCP_NODELAY makes small frames
  // go out at once rather than being held for coalescing.
  ByteStream* Accept(int timeoutMs) override {
    if (closed_) return nullptr;
    WSAPOLLFD pfd{socket_, POLLRDNORM, 0};
    if (WSAPoll(&pfd, 1, timeoutMs) <= 0 || closed_) return nullptr;
    const SOCKET c = accept(socket_, nullptr, nullptr);
    if (c == INVALID_SOCKET) return nullptr;
    BOOL one = TRUE;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return new SocketStream(c);
  }
  void Close() override {
    if (!closed_.exchange(true)) shutdown(socket_, SD_BOTH);
  }

 private:
  SOCKET socket_;
  int port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

// Tries each resolved address in turn under one deadline for the whole connect. Each attempt is a
// non-blocking connect awaited with select for the time still left, and the first success is
// returned switched back to blocking mode.
ByteStream* ConnectTcp(const std::string& host, int port, int timeoutMs, std::string* error) {
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
    if (error) *error = LastErrorText("address", WSAGetLastError());
    return nullptr;
  }
  std::string last = "no address";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (addrinfo* a = list; a; a = a->ai_next) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Once the deadline has passed, the loop ends and `last` keeps the previous attempt's error.
    if (left <= 0) break;
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    bool connected = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      // Splits the remaining milliseconds for select: 2500 left gives 2 seconds and 500000
      // microseconds.
      timeval tv{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
      // A failed non-blocking connect is reported in the except set, not as writable, so only a
      // writable result counts as connected.
      connected = select(0, nullptr, &writable, &failed, &tv) == 1 && FD_ISSET(s, &writable);
    }
    if (connected) {
      nonBlocking = 0;
      ioctlsocket(s, FIONBIO, &nonBlocking);
      BOOL one = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      freeaddrinfo(list);
      return new SocketStream(s);
    }
    last = LastErrorText("connect", WSAGetLastError());
    closesocket(s);
  }
  freeaddrinfo(list);
  if (error) *error = last;
  return nullptr;
}

// When ComPortNumber gives 0 the name is used as given; otherwise a number n becomes \\.\COMn.
std::string SerialDevicePath(const std::string& port) {
  // "COM10" and above only open through the device namespace; the lower ones open there too.
  const int n = ComPortNumber(port);
  return n ? "\\\\.\\COM" + std::to_string(n) : port;
}

ByteStream* OpenSerial(const std::string& port, int baud, std::string* error) {
  const std::string path = SerialDevicePath(port);
  // Share mode 0 opens the port exclusively; FILE_FLAG_OVERLAPPED is what SerialStream's
  // overlapped reads and writes require.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = LastErrorText(("open " + path).c_str(), GetLastError());
    return nullptr;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    if (error) *error = path + " is not a serial device";
    CloseHandle(h);
    return nullptr;
  }
  // The baud rate goes to the driver as given, with no fallback to 115200 as on POSIX.
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  // RTS held asserted while CTS and XON/XOFF flow control stay off: 8 data bits, no parity, one
  // stop bit, no flow control.
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = dcb.fInX = FALSE;
  // A read returns as soon as bytes have arrived, else waits for the first byte; the wait is
  // bounded by the caller's timeout (Read cancels it). A constant of 1 would end every idle
  // read after a millisecond and make the link's reader spin.
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 0};
  if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &timeouts)) {
    if (error) *error = LastErrorText(("configure " + path).c_str(), GetLastError());
    CloseHandle(h);
    return nullptr;
  }
  return new SerialStream(h);
}

Listener* ListenTcp(const std::string& host, int port, std::string* error) {
  StartWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    if (error) *error = LastErrorText("socket", WSAGetLastError());
    return nullptr;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
    if (error) *error = LastErrorText("bind", WSAGetLastError());
    closesocket(s);
    return nullptr;
  }
  // With port 0 the system picks a free port; getsockname reads the bound port back so Port()
  // reports the real one.
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return new TcpListener(s, ntohs(addr.sin_port));
}

ByteStream* OpenPseudoTerminal(std::string* slavePath, std::string* error) {
  // No pseudo-terminals here; a virtual COM port pair serves the same purpose.
  if (slavePath) slavePath->clear();
  if (error) *error = "pseudo-terminals are not available on Windows";
  return nullptr;
}

}  // namespace zt::platform
