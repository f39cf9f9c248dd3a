// A loopback HTTP server for tests: 127.0.0.1 on a free port, one thread per connection, one
// request per connection. Each request is recorded with its exact bytes and handed to the
// test's handler, which answers through the connection: canned answers, delays, resets,
// chunked and gzip bodies, byte ranges and redirects are all a few lines in a handler.
// Builds on Linux and, for the Wine tests, on Windows.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ixo::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestRequest {
  std::string raw;  // every byte received: head and body
  std::string method;
  std::string target;
  HeaderList headers;
  std::string body;
  // First header of that name, case-insensitive.
  std::optional<std::string> header(std::string_view name) const;
};

class TestConnection {
 public:
  virtual ~TestConnection() = default;
  virtual bool send(std::string_view bytes) = 0;
  // Head with Content-Length and Connection: close, then the body (HEAD requests get no body).
  virtual void respond(int status, std::string_view reason, std::string_view body,
                       const HeaderList& headers = {}) = 0;
  // A chunked body, one chunk per element.
  virtual void respondChunked(int status, const std::vector<std::string>& chunks, const HeaderList& headers = {}) = 0;
  // Waits up to ms or until the server stops; returns false when the server is stopping.
  virtual bool stall(int ms) = 0;
  // Ends the connection with a reset (RST) instead of an orderly close.
  virtual void reset() = 0;
};

using Handler = std::function<void(const TestRequest&, TestConnection&)>;

class TestServer {
 public:
  explicit TestServer(Handler handler = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path = "/") const;
  void setHandler(Handler handler);
  std::vector<TestRequest> requests() const;
  std::size_t requestCount() const;

  struct Impl;  // shared with the connection objects

 private:
  void acceptLoop();
  void serve(std::intptr_t socket);

  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
};

// Serves data as a file: 200 with the whole body, or 206 with Content-Range for a
// "bytes=a-b" / "bytes=a-" / "bytes=-n" Range (416 when it cannot be satisfied).
void serveBytes(const TestRequest& request, TestConnection& connection, std::string_view data,
                std::string_view contentType = "application/octet-stream");

// Deterministic content of a large test body, so that a reader can check any byte.
char patternByte(std::uint64_t offset);
std::string patternBytes(std::uint64_t offset, std::size_t length);
// Streams `total` pattern bytes with a Content-Length head (and Accept-Ranges / Range support).
void servePattern(const TestRequest& request, TestConnection& connection, std::uint64_t total);

#ifndef _WIN32
// gzip-compressed form of data (for Content-Encoding tests).
std::string gzipCompress(std::string_view data);
#endif

}  // namespace ixo::test
