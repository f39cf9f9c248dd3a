// Linux (POSIX sockets, /proc) and Windows (Winsock, the tool-help snapshot) in one file: only
// the socket calls and the thread and descriptor counts differ.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "relay_test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "common/log.h"
#include "support/wait.h"

namespace ixo::test {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket s) { closesocket(s); }
long sendSome(Socket s, const char* data, std::size_t size) { return ::send(s, data, static_cast<int>(size), 0); }
long receiveSome(Socket s, char* data, std::size_t size) { return ::recv(s, data, static_cast<int>(size), 0); }
void setReceiveLimit(Socket s, int seconds) {
  // Winsock reads this option as a DWORD of milliseconds, so 20 seconds is passed as 20000; the
  // POSIX branch passes a timeval instead.
  const DWORD ms = static_cast<DWORD>(seconds) * 1000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void closeSocket(Socket s) { ::close(s); }
// MSG_NOSIGNAL turns a send to a closed connection into an error return; without it SIGPIPE would
// by default end the whole test process.
long sendSome(Socket s, const char* data, std::size_t size) { return ::send(s, data, size, MSG_NOSIGNAL); }
long receiveSome(Socket s, char* data, std::size_t size) { return ::recv(s, data, size, 0); }
void setReceiveLimit(Socket s, int seconds) {
  timeval limit{seconds, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}
#endif

}  // namespace

// A socket or connect failure gives an empty string, and a connection that breaks or times out
// gives the bytes received up to then, so callers judge the outcome from the text alone.
std::string rawExchange(std::uint16_t port, std::string_view request) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);  // counted; the test server keeps Winsock up anyway
#endif
  const Socket fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == kNoSocket) return {};
  // The limit applies to each receive call, not to the whole exchange: a reply that keeps
  // trickling in can take longer than 20 s.
  setReceiveLimit(fd, 20);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // One send may take only part of the request, so the loop resumes at the first unsent byte. A
    // failed send still falls through to reading, which keeps an answer the peer gave before it
    // had taken the whole request.
    for (std::size_t sent = 0; sent < request.size();) {
      const long n = sendSome(fd, request.data() + sent, request.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    for (;;) {
      const long n = receiveSome(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  closeSocket(fd);
  return reply;
}

RawReply splitReply(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return {bytes, {}};
  // The 4 keeps the blank line in the head: for "HTTP/1.1 200 OK\r\n\r\nhi" the separator is found
  // at 15, the head is the first 19 bytes and the body is "hi".
  return {bytes.substr(0, end + 4), bytes.substr(end + 4)};
}

RelayResponse relaySync(WebRelay& relay, RelayRequest request) {
  // Shared ownership lets the callback hold the promise by copy and keeps it alive for as long as
  // the callback exists.
  auto promise = std::make_shared<std::promise<RelayResponse>>();
  std::future<RelayResponse> answer = promise->get_future();
  if (auto now = relay.handleRequest(std::move(request), [promise](RelayResponse r) { promise->set_value(std::move(r)); }))
    return *now;
  // There is no timeout here: when handleRequest returned no immediate answer, this blocks until
  // the callback has run.
  return answer.get();
}

std::string relayUri(std::string_view target) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "ixo://app/__proxy?url=";
  // Unsigned matters for bytes from 0x80 up: as a negative char, the shift below would index
  // outside the hex table.
  for (unsigned char c : target) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits first, then the low four: '/' is 0x2F, giving "%2F". A multi-byte UTF-8
      // character becomes one such triple per byte.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

#ifdef _WIN32
std::size_t threadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set beforehand. The snapshot spans the whole system,
  // hence the process id test in the loop.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}
// The process's open handles stand for its descriptors.
std::size_t openFdCount() {
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  return handles;
}
#else
namespace {
std::size_t countEntries(const char* folder) {
  std::size_t count = 0;
  std::error_code ec;
  // The error_code overloads keep a folder that cannot be read from throwing; the count reached so
  // far is returned, 0 if it never opened.
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++count;
  return count;
}
}  // namespace

std::size_t threadCount() { return countEntries("/proc/self/task"); }
// The directory listing holds one descriptor of its own while it counts.
std::size_t openFdCount() { return countEntries("/proc/self/fd"); }
#endif

bool waitForBaseline(std::size_t threads, std::size_t fds, int timeoutMs) {
  // At most rather than equal, since something counted in the baseline may itself have ended
  // meanwhile. Both counts must hold in the same poll.
  return waitUntil([&] { return threadCount() <= threads && openFdCount() <= fds; },
                   std::chrono::milliseconds(timeoutMs));
}

}  // namespace ixo::test
