#include "relay_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "common/log.h"

namespace ixo::test {

std::string rawExchange(std::uint16_t port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

RawReply splitReply(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return {bytes, {}};
  return {bytes.substr(0, end + 4), bytes.substr(end + 4)};
}

LogCapture::LogCapture() {
  static std::atomic<int> counter{0};
  file_ = std::filesystem::temp_directory_path() /
          ("relay-log-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".log");
  std::filesystem::remove(file_);
  logOpen(file_);
}

LogCapture::~LogCapture() {
  logClose();
  std::error_code ec;
  std::filesystem::remove(file_, ec);
}

std::string LogCapture::contents() const {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

RelayResponse relaySync(WebRelay& relay, RelayRequest request) {
  auto promise = std::make_shared<std::promise<RelayResponse>>();
  std::future<RelayResponse> answer = promise->get_future();
  if (auto now = relay.handleRequest(std::move(request), [promise](RelayResponse r) { promise->set_value(std::move(r)); }))
    return *now;
  return answer.get();
}

std::string relayUri(std::string_view target) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "ixo://app/__proxy?url=";
  for (unsigned char c : target) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {
std::size_t countEntries(const char* folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++count;
  return count;
}
}  // namespace

std::size_t threadCount() { return countEntries("/proc/self/task"); }
// The directory listing holds one descriptor of its own while it counts.
std::size_t openFdCount() { return countEntries("/proc/self/fd"); }

bool waitForBaseline(std::size_t threads, std::size_t fds, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (threadCount() <= threads && openFdCount() <= fds) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ixo::test
