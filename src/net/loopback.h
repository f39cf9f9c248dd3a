// Loopback server sockets for the video relay: a listener on 127.0.0.1 and its connections.
// Linux: POSIX sockets (loopback_posix.cpp). Windows: Winsock 2.2.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ixo::net {

class LoopbackConnection {
 public:
  virtual ~LoopbackConnection() = default;  // closes the socket
  // Bytes received (> 0), 0 when the peer closed, -1 on error.
  virtual long receive(char* buffer, std::size_t capacity) = 0;
  // Sends everything, repeating partial sends; false when a send fails.
  virtual bool sendAll(const char* data, std::size_t size) = 0;
  // Shuts the connection down in both directions (the socket stays open until destroyed).
  virtual void shutdownBoth() = 0;
  // Makes each later receive() fail (-1) after ms without data; 0 waits without limit.
  virtual void setReceiveTimeout(int ms) = 0;
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;  // closes the listening socket
  virtual std::uint16_t port() const = 0;
  // Blocks until a connection arrives; passing failures (a client that gave up, a moment without
  // descriptors) are waited out. nullptr once close() was called (from any thread), or when the
  // listening socket failed for good: no connection will come any more.
  virtual std::unique_ptr<LoopbackConnection> accept() = 0;
  // Closes the listening socket so that a blocked accept() returns nullptr.
  virtual void close() = 0;
};

// Binds 127.0.0.1 on a port the system chooses and listens with the given backlog.
// nullptr on failure.
std::unique_ptr<LoopbackListener> listenLoopback(int backlog = 16);

}  // namespace ixo::net
