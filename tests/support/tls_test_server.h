// A loopback TLS server for tests (Linux, OpenSSL): 127.0.0.1 on a free port, one request per
// connection, answered with the bytes a function gives for the request's target. Its
// self-signed certificate is made when the first server starts and trusted through
// SSL_CERT_FILE, as every OpenSSL program allows.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ixo::test {

class TlsServer {
 public:
  explicit TlsServer(std::function<std::string(const std::string& target)> answer);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // "https://127.0.0.1:<port>" followed by path.
  std::string url(const std::string& path) const;
  std::vector<std::string> targets() const;

 private:
  void serve();

  std::function<std::string(const std::string&)> answer_;
  void* ctx_ = nullptr;  // SSL_CTX
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

// A 302 answer to location.
std::string redirectTo(const std::string& location);
// A 200 answer with this body.
std::string okAnswer(const std::string& body);

}  // namespace ixo::test
