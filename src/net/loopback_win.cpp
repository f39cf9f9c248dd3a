// Loopback server sockets on Winsock 2.2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "net/loopback.h"

namespace ixo::net {
namespace {

// Winsock is started once per process and stays up until the process ends.
bool startWinsock() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

int chunk(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

// Sends go out in pieces of at most this size, so that a peer that has gone away is noticed at
// the next piece (one blocking send of a large buffer can wait for the whole of it).
constexpr std::size_t kSendPiece = 65536;

class WinsockConnection final : public LoopbackConnection {
 public:
  explicit WinsockConnection(SOCKET s) : socket_(s) {}
  ~WinsockConnection() override { closesocket(socket_); }

  long receive(char* buffer, std::size_t capacity) override {
    const int n = recv(socket_, buffer, chunk(capacity), 0);
    return n == SOCKET_ERROR ? -1 : n;
  }

  bool sendAll(const char* data, std::size_t size) override {
    while (size > 0) {
      const int n = ::send(socket_, data, chunk(std::min(size, kSendPiece)), 0);
      if (n == SOCKET_ERROR || n == 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void shutdownBoth() override { shutdown(socket_, SD_BOTH); }

  void setReceiveTimeout(int ms) override {
    const DWORD limit = ms > 0 ? static_cast<DWORD>(ms) : 0;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  }

 private:
  const SOCKET socket_;
};

class WinsockListener final : public LoopbackListener {
 public:
  WinsockListener(SOCKET s, std::uint16_t port) : socket_(s), port_(port) {}
  ~WinsockListener() override { close(); }

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<LoopbackConnection> accept() override {
    for (;;) {
      SOCKET listener;
      {
        std::lock_guard lock(mutex_);
        listener = socket_;
      }
      if (listener == INVALID_SOCKET) return nullptr;
      const SOCKET s = ::accept(listener, nullptr, nullptr);
      const int error = s == INVALID_SOCKET ? WSAGetLastError() : 0;
      {
        std::lock_guard lock(mutex_);
        if (socket_ == INVALID_SOCKET) {  // closed while this connection arrived
          if (s != INVALID_SOCKET) closesocket(s);
          return nullptr;
        }
      }
      if (s != INVALID_SOCKET) return std::make_unique<WinsockConnection>(s);
      // A client that gave up before its connection was taken, or a moment without free
      // sockets, must not end the serving: only close() does.
      if (error == WSAECONNRESET || error == WSAEINTR) continue;
      if (error != WSAEMFILE && error != WSAENOBUFS) return nullptr;
      Sleep(10);
    }
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (socket_ == INVALID_SOCKET) return;
    // Closing the listening socket makes an accept() blocked on it in another thread fail.
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  std::mutex mutex_;  // guards socket_; never held while accept() blocks
  SOCKET socket_;
  const std::uint16_t port_;
};

}  // namespace

std::unique_ptr<LoopbackListener> listenLoopback(int backlog) {
  if (!startWinsock()) return nullptr;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR || listen(s, backlog) == SOCKET_ERROR ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == SOCKET_ERROR) {
    closesocket(s);
    return nullptr;
  }
  return std::make_unique<WinsockListener>(s, ntohs(addr.sin_port));
}

}  // namespace ixo::net
