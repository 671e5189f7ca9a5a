// POSIX byte streams for the terminal link and the simulators: TCP sockets, serial ports and
// pseudo-terminals. One reader thread and one writer thread may use a stream at once.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace zt::platform {
namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A file descriptor stream. Close() shuts the descriptor down so a blocked reader wakes, and
// the descriptor is released only when the object goes.
class FdStream : public ByteStream {
 public:
  FdStream(int fd, bool socket) : fd_(fd), socket_(socket) {}
  ~FdStream() override {
    Close();
    ::close(fd_);
  }

  bool Write(const void* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(writeMutex_);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      if (closed_) return false;
      const ssize_t n = socket_ ? ::send(fd_, p, size, MSG_NOSIGNAL) : ::write(fd_, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          pollfd pfd{fd_, POLLOUT, 0};
          ::poll(&pfd, 1, 100);
          continue;
        }
        return false;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  long Read(void* buffer, std::size_t size, int timeoutMs) override {
    if (closed_) return -1;
    pollfd pfd{fd_, POLLIN, 0};
    const int r = ::poll(&pfd, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return closed_ ? -1 : 0;
    if (closed_) return -1;
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;  // end of stream, or an error such as EIO on a pty whose other end closed
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    if (socket_) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
  bool socket_;
  std::atomic<bool> closed_{false};
  std::mutex writeMutex_;
};

class TcpListener : public Listener {
 public:
  TcpListener(int fd, int port) : fd_(fd), port_(port) {}
  ~TcpListener() override {
    Close();
    ::close(fd_);
  }
  int Port() const override { return port_; }
  ByteStream* Accept(int timeoutMs) override {
    if (closed_) return nullptr;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0 || closed_) return nullptr;
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return nullptr;
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return new FdStream(c, true);
  }
  void Close() override {
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
  int port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

ByteStream* ConnectTcp(const std::string& host, int port, int timeoutMs, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    if (error) *error = std::string("address: ") + gai_strerror(rc);
    return nullptr;
  }
  std::string last = "no address";
  // One bound for the whole connect, however many addresses the name has.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (addrinfo* a = list; a; a = a->ai_next) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      last = "connect: timed out";
      break;
    }
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Non-blocking connect so the connect time has a bound.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno == EINPROGRESS) {
      pollfd pfd{fd, POLLOUT, 0};
      r = ::poll(&pfd, 1, static_cast<int>(left)) == 1 ? 0 : -1;
      int soerr = 0;
      socklen_t len = sizeof soerr;
      if (r == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) < 0 || soerr != 0)) {
        errno = soerr;
        r = -1;
      } else if (r < 0) {
        errno = ETIMEDOUT;
      }
    }
    if (r == 0) {
      ::fcntl(fd, F_SETFL, flags);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::freeaddrinfo(list);
      return new FdStream(fd, true);
    }
    last = ErrnoText("connect");
    ::close(fd);
  }
  ::freeaddrinfo(list);
  if (error) *error = last;
  return nullptr;
}

std::string SerialDevicePath(const std::string& port) {
  // COM1 is the first serial device.
  const int n = ComPortNumber(port);
  return n ? "/dev/ttyS" + std::to_string(n - 1) : port;
}

ByteStream* OpenSerial(const std::string& port, int baud, std::string* error) {
  const std::string path = SerialDevicePath(port);
  // Opened non-blocking: a port without carrier detect would otherwise block the open until
  // CLOCAL is set.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = ErrnoText(("open " + path).c_str());
    return nullptr;
  }
  termios tio{};
  if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0) {
    if (error) *error = path + " is not a serial device";
    ::close(fd);
    return nullptr;
  }
  ::cfmakeraw(&tio);
  speed_t speed = B115200;
  switch (baud) {
    case 9600:
      speed = B9600;
      break;
    case 19200:
      speed = B19200;
      break;
    case 38400:
      speed = B38400;
      break;
    case 57600:
      speed = B57600;
      break;
    case 230400:
      speed = B230400;
      break;
    default:
      speed = B115200;
      break;
  }
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    if (error) *error = ErrnoText(("configure " + path).c_str());
    ::close(fd);
    return nullptr;
  }
  // Bytes left in the line by an earlier session (a terminal's unacknowledged frames) belong to
  // nobody now: drop them before this session starts.
  ::tcflush(fd, TCIOFLUSH);
  // Blocking again: reads wait in poll(), writes complete.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
  return new FdStream(fd, false);
}

Listener* ListenTcp(const std::string& host, int port, std::string* error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = ErrnoText("socket");
    return nullptr;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    if (error) *error = "bad listen address " + host;
    ::close(fd);
    return nullptr;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 4) < 0) {
    if (error) *error = ErrnoText("bind");
    ::close(fd);
    return nullptr;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return new TcpListener(fd, ntohs(addr.sin_port));
}

ByteStream* OpenPseudoTerminal(std::string* slavePath, std::string* error) {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    if (error) *error = ErrnoText("pty");
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  char name[128];
  if (::ptsname_r(fd, name, sizeof name) != 0) {
    if (error) *error = ErrnoText("ptsname");
    ::close(fd);
    return nullptr;
  }
  // Raw mode on the master side as well, so no byte is translated on its way.
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  if (slavePath) *slavePath = name;
  return new FdStream(fd, false);
}

}  // namespace zt::platform
