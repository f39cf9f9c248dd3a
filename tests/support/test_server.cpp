/*
 * Runs a small HTTP server on the loopback interface so that client code can be tested against
 * real sockets. One thread accepts connections and starts another for each; that thread reads a
 * single request, records it, lets the test's handler answer and then closes the socket. The
 * handler, the recorded requests and the thread lists are shared under one lock, which is not held
 * while a handler runs. Stopping sets a flag, wakes whatever is blocked and joins every thread.
 * The functions at the end are ready-made answers with range support.
 */
#include "test_server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLen = int;
static void closeSocket(std::intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
static const int kShutBoth = SD_BOTH;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
using SocketLen = socklen_t;
static void closeSocket(std::intptr_t s) { ::close(static_cast<int>(s)); }
static const int kShutBoth = SHUT_RDWR;
#endif

namespace ixo::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
const int kSendFlags = 0;
#else
using Native = int;
// Without this flag, sending to a client that has gone would raise SIGPIPE and end the whole test
// process; with it the send just fails.
const int kSendFlags = MSG_NOSIGNAL;
#endif

Native native(std::intptr_t s) { return static_cast<Native>(s); }

// Changes ASCII letters only and does not depend on the locale, which suits header names.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Each connection carries one request, so the head always announces that it will be closed.
std::string headText(int status, std::string_view reason, const HeaderList& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out;
}

}  // namespace

std::optional<std::string> TestRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (sameName(key, name)) return value;
  return std::nullopt;
}

struct TestServer::Impl {
  std::intptr_t listener = -1;
  mutable std::mutex lock;  // guards everything below
  std::condition_variable stopped;
  bool stopping = false;
  Handler handler;
  std::vector<TestRequest> requests;
  // Keyed by socket so that the destructor can wake each connection. A thread cannot join itself,
  // so at its end it moves its own handle to `finished` for another thread to join.
  std::map<std::intptr_t, std::thread> connections;
  std::vector<std::thread> finished;
};

namespace {

// Borrows the socket for the duration of one handler call; serve opens the way to it and closes it
// afterwards.
class SocketConnection final : public TestConnection {
 public:
  SocketConnection(std::intptr_t socket, TestServer::Impl& server, bool head)
      : socket_(socket), server_(server), head_(head) {}

  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      // A send may take only part of the data, hence the loop. The piece is capped at 1 MiB so
      // that its length fits the int that Winsock expects.
      const auto n = ::send(native(socket_), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)),
                            kSendFlags);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void respond(int status, std::string_view reason, std::string_view body, const HeaderList& headers) override {
    HeaderList all = headers;
    bool hasLength = false;
    // A length given by the handler is kept, even one that does not match the body, so a test can
    // announce more than it sends. For HEAD the length still describes the body, which is then
    // left out.
    for (const auto& h : headers) hasLength = hasLength || sameName(h.first, "Content-Length");
    if (!hasLength) all.emplace_back("Content-Length", std::to_string(body.size()));
    if (send(headText(status, reason, all)) && !head_) send(body);
  }

  void respondChunked(int status, const std::vector<std::string>& chunks, const HeaderList& headers) override {
    HeaderList all = headers;
    all.emplace_back("Transfer-Encoding", "chunked");
    if (!send(headText(status, "OK", all)) || head_) return;
    char size[32];
    for (const auto& chunk : chunks) {
      // A chunk of size zero marks the end of the body, so an empty one in the middle would cut
      // the answer short.
      if (chunk.empty()) continue;
      // The size is written in hexadecimal: a chunk of 26 bytes starts with "1a".
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      if (!send(size) || !send(chunk) || !send("\r\n")) return;
    }
    send("0\r\n\r\n");
  }

  // Waiting on the condition releases the lock, so other connections go on meanwhile. The result
  // is true when the full time has passed and false when the server is stopping, so that a handler
  // knows to give up.
  bool stall(int ms) override {
    std::unique_lock guard(server_.lock);
    server_.stopped.wait_for(guard, std::chrono::milliseconds(ms), [&] { return server_.stopping; });
    return !server_.stopping;
  }

  void reset() override {
    // Lingering for zero seconds makes the later close drop the connection with a reset instead of
    // an orderly end. The close itself happens in serve, which skips its shutdown when wasReset_
    // is set.
    linger l{1, 0};
    setsockopt(native(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    wasReset_ = true;
  }

  bool wasReset() const { return wasReset_; }

 private:
  std::intptr_t socket_;
  TestServer::Impl& server_;
  bool head_;
  bool wasReset_ = false;
};

}  // namespace

TestServer::TestServer(Handler handler) : impl_(std::make_unique<Impl>()) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  impl_->handler = std::move(handler);
  const Native s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one and servers in parallel tests do not
  // collide; getsockname then tells which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SocketLen len = sizeof addr;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(s, 256);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listener = static_cast<std::intptr_t>(s);
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop uses the listener and the handler straight away.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer() {
  {
    std::lock_guard guard(impl_->lock);
    // Set under the lock, so the accept loop either has already registered a connection, which is
    // woken below, or sees the flag and adds no more.
    impl_->stopping = true;
    // Wake connections blocked in a receive or send so that their threads end.
    for (auto& [socket, thread] : impl_->connections) ::shutdown(native(socket), kShutBoth);
  }
  impl_->stopped.notify_all();
  ::shutdown(native(impl_->listener), kShutBoth);
  // Ending the listener makes the blocked accept fail, which lets the loop return and the join
  // succeed.
  closeSocket(impl_->listener);
  acceptThread_.join();
  // The handles are taken out under the lock but joined without it, since each connection thread
  // needs the lock for its last steps. A thread that finds its entry gone leaves the lists alone.
  std::map<std::intptr_t, std::thread> running;
  std::vector<std::thread> finished;
  {
    std::lock_guard guard(impl_->lock);
    running.swap(impl_->connections);
    finished.swap(impl_->finished);
  }
  for (auto& [socket, thread] : running) thread.join();
  for (auto& thread : finished) thread.join();
}

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Applies to requests that are complete after this call; a handler already running goes on with
// its own copy.
void TestServer::setHandler(Handler handler) {
  std::lock_guard guard(impl_->lock);
  impl_->handler = std::move(handler);
}

std::vector<TestRequest> TestServer::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->requests;
}

std::size_t TestServer::requestCount() const {
  std::lock_guard guard(impl_->lock);
  return impl_->requests.size();
}

void TestServer::acceptLoop() {
  for (;;) {
    // Waits without the lock, so connections can finish and tests can read the requests in the
    // meantime.
    const Native s = ::accept(native(impl_->listener), nullptr, nullptr);
    // Held while finished threads are joined below. That cannot block for long: a thread lists
    // itself there as its last step under this same lock, so it has nothing left to wait for.
    std::lock_guard guard(impl_->lock);
#ifdef _WIN32
    const bool failed = s == INVALID_SOCKET;
#else
    const bool failed = s < 0;
#endif
    if (failed || impl_->stopping) {
      if (!failed) closeSocket(static_cast<std::intptr_t>(s));
      return;
    }
    // Threads of finished connections are joined here, so a long test does not pile them up.
    for (auto& thread : impl_->finished) thread.join();
    impl_->finished.clear();
    const auto socket = static_cast<std::intptr_t>(s);
    // The entry is added while the lock is held, so even a connection that ends at once finds its
    // own entry when it comes to remove it.
    impl_->connections.emplace(socket, std::thread([this, socket] { serve(socket); }));
  }
}

void TestServer::serve(std::intptr_t socket) {
#ifdef _WIN32
  // Wine (8.0) can leave a blocking send waiting for ever when the client closes the connection
  // just as the send starts to wait for room (a client that read the start of a large body and
  // went): neither shutdown nor closesocket ends that wait, only a send time limit does. No
  // client of these tests leaves a body unread this long while it stays connected.
  const DWORD sendLimitMs = 5000;
  setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimitMs), sizeof sendLimitMs);
#endif
  TestRequest request;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  std::size_t bodyLength = 0;
  bool complete = false;
  for (;;) {
    const auto n = ::recv(native(socket), buffer, sizeof buffer, 0);
    // The client closed or the receive failed before the request was whole; such a request is
    // neither recorded nor answered.
    if (n <= 0) break;
    request.raw.append(buffer, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos) {
      // Searches everything received so far, because the blank line can be split between two
      // receives.
      headEnd = request.raw.find("\r\n\r\n");
      if (headEnd == std::string::npos) continue;
      const std::string head = request.raw.substr(0, headEnd);
      const std::size_t lineEnd = head.find("\r\n");
      const std::string line = head.substr(0, lineEnd);
      const std::size_t sp1 = line.find(' ');
      const std::size_t sp2 = line.find(' ', sp1 + 1);
      request.method = line.substr(0, sp1);
      // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from
      // position 4. When the second space is missing, substr runs to the end of the line.
      request.target = sp1 == std::string::npos ? "" : line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        const std::string h = head.substr(pos, end - pos);
        const std::size_t colon = h.find(':');
        if (colon != std::string::npos) {
          std::size_t v = colon + 1;
          while (v < h.size() && h[v] == ' ') ++v;
          request.headers.emplace_back(h.substr(0, colon), h.substr(v));
        }
        pos = end + 2;
      }
      if (auto length = request.header("Content-Length")) bodyLength = std::stoull(*length);
    }
    // The 4 is the blank line's CR LF CR LF: with the head ending at 50 and a body of 10 bytes,
    // the request is whole at 64.
    if (request.raw.size() >= headEnd + 4 + bodyLength) {
      complete = true;
      break;
    }
  }
  if (complete) {
    request.body = request.raw.substr(headEnd + 4, bodyLength);
    Handler handler;
    {
      std::lock_guard guard(impl_->lock);
      // Recorded before the handler runs, so a test that has received the answer also finds the
      // request in the list.
      impl_->requests.push_back(request);
      // Copied so that it can be called without the lock. A handler may stall, which takes the
      // lock itself, or be replaced while it runs.
      handler = impl_->handler;
    }
    SocketConnection connection(socket, *impl_, request.method == "HEAD");
    if (handler) handler(request, connection);
    else connection.respond(404, "Not Found", "", {});
    if (!connection.wasReset()) ::shutdown(native(socket), kShutBoth);
  }
  std::lock_guard guard(impl_->lock);
  // Closed and removed from the map under one lock. The system may give the same number to the
  // next connection at once, and the accept loop must not find the old entry still there.
  closeSocket(socket);
  auto it = impl_->connections.find(socket);
  if (it != impl_->connections.end()) {
    impl_->finished.push_back(std::move(it->second));
    impl_->connections.erase(it);
  }
}

namespace {

// Both ends are inclusive, as in the header.
struct Range {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Parses "bytes=a-b", "bytes=a-" and "bytes=-n" against a body of `total` bytes.
std::optional<Range> parseRange(std::string_view value, std::uint64_t total) {
  // With 1000 bytes, "bytes=200-" gives 200 to 999, "bytes=-100" gives 900 to 999 and
  // "bytes=0-5000" is cut to 0 to 999. An empty body has no range that could be served.
  if (value.substr(0, 6) != "bytes=" || total == 0) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string a(value.substr(0, dash)), b(value.substr(dash + 1));
  Range r;
  if (a.empty()) {
    if (b.empty()) return std::nullopt;
    const std::uint64_t n = std::min<std::uint64_t>(std::stoull(b), total);
    r.first = total - n;
    r.last = total - 1;
  } else {
    r.first = std::stoull(a);
    r.last = b.empty() ? total - 1 : std::min<std::uint64_t>(std::stoull(b), total - 1);
  }
  // Catches a start beyond the end, a reversed range and "bytes=-0", whose start equals the total.
  if (r.first >= total || r.first > r.last) return std::nullopt;
  return r;
}

template <typename Source>
void serveRanged(const TestRequest& request, TestConnection& connection, std::uint64_t total,
                 std::string_view contentType, Source source) {
  HeaderList headers{{"Content-Type", std::string(contentType)}, {"Accept-Ranges", "bytes"}};
  std::uint64_t first = 0, length = total;
  int status = 200;
  if (auto value = request.header("Range")) {
    auto range = parseRange(*value, total);
    if (!range) {
      connection.respond(416, "Range Not Satisfiable", "", {{"Content-Range", "bytes */" + std::to_string(total)}});
      return;
    }
    status = 206;
    first = range->first;
    // Both ends count: 200 to 999 is 800 bytes.
    length = range->last - range->first + 1;
    headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                              std::to_string(range->last) + "/" + std::to_string(total));
  }
  headers.emplace_back("Content-Length", std::to_string(length));
  if (!connection.send(headText(status, status == 206 ? "Partial Content" : "OK", headers))) return;
  if (request.method == "HEAD") return;
  // The body is fetched and sent in pieces of this size, so even a very long one is never held in
  // memory whole, and a client that leaves ends the work at the next piece.
  constexpr std::size_t kChunk = 256 * 1024;
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    if (!connection.send(source(first + done, n))) return;
    done += n;
  }
}

}  // namespace

void serveBytes(const TestRequest& request, TestConnection& connection, std::string_view data,
                std::string_view contentType) {
  // The data is only viewed, not copied, so it must stay valid until this call returns.
  serveRanged(request, connection, data.size(), contentType,
              [data](std::uint64_t offset, std::size_t n) { return data.substr(static_cast<std::size_t>(offset), n); });
}

char patternByte(std::uint64_t offset) {
  // Depends on the offset alone, so a test can check any part of a stream without having the rest.
  // The product is taken first and then shifted: offset 0 gives 0 and offset 1 gives 187.
  return static_cast<char>((offset * 2654435761u >> 13) & 0xFF);
}

std::string patternBytes(std::uint64_t offset, std::size_t length) {
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = patternByte(offset + i);
  return out;
}

void servePattern(const TestRequest& request, TestConnection& connection, std::uint64_t total) {
  std::string chunk;  // filled in place: a long stream allocates nothing per chunk
  serveRanged(request, connection, total, "application/octet-stream",
              [&chunk](std::uint64_t offset, std::size_t n) -> std::string_view {
                // The returned view points into this buffer and is overwritten by the next call,
                // which works because serveRanged sends each piece before asking for another.
                chunk.resize(n);
                for (std::size_t i = 0; i < n; ++i) chunk[i] = patternByte(offset + i);
                return chunk;
              });
}

#ifndef _WIN32
std::string gzipCompress(std::string_view data) {
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
  // format.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest possible result, so the single call with Z_FINISH can complete;
  // the string is then cut to the bytes really produced.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
#endif

}  // namespace ixo::test
