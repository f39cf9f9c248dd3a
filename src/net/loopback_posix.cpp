// POSIX backend of the loopback server sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "net/loopback.h"

namespace ixo::net {
namespace {

class PosixConnection final : public LoopbackConnection {
 public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { ::close(fd_); }

  long receive(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, capacity, 0);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? -1 : static_cast<long>(n);
    }
  }

  bool sendAll(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);  // a closed peer must not raise SIGPIPE
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void shutdownBoth() override { ::shutdown(fd_, SHUT_RDWR); }

  void setReceiveTimeout(int ms) override {
    timeval limit{};
    limit.tv_sec = ms / 1000;
    limit.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

 private:
  const int fd_;
};

class PosixListener final : public LoopbackListener {
 public:
  PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~PosixListener() override { ::close(fd_); }

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<LoopbackConnection> accept() override {
    for (;;) {
      if (closed_) return nullptr;
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (closed_) {
          ::close(fd);
          return nullptr;
        }
        return std::make_unique<PosixConnection>(fd);
      }
      // A client that gave up, or a network error of a pending connection that Linux reports
      // through accept: the listener itself is fine.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EPROTO || errno == EPERM ||
          errno == ENETDOWN || errno == ENETUNREACH || errno == EHOSTDOWN || errno == EHOSTUNREACH ||
          errno == ENOPROTOOPT || errno == EOPNOTSUPP || errno == ENONET)
        continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::usleep(10000);  // out of descriptors for a moment: wait rather than stop serving
        continue;
      }
      return nullptr;
    }
  }

  // Closing a descriptor does not wake a thread blocked in accept on Linux; shutting it down
  // does. The descriptor itself is closed with the listener, after the accepting thread is gone.
  void close() override {
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  const int fd_;
  const std::uint16_t port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<LoopbackListener> listenLoopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixListener>(fd, ntohs(addr.sin_port));
}

}  // namespace ixo::net
