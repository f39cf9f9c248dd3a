// The relay tests' helpers (tests/relay/relay_test_support.h) on Winsock and Win32, for the Wine
// run of those tests; the Linux file speaks POSIX sockets and /proc.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "common/log.h"
#include "relay_test_support.h"

namespace ixo::test {

// Sends the request as it stands to the loopback port and collects bytes until the peer closes, an
// error occurs or a receive times out. A failure is not reported: the caller gets whatever
// arrived, possibly nothing.
std::string rawExchange(std::uint16_t port, std::string_view request) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return {};
  // Winsock takes this timeout as a DWORD of milliseconds; it limits each recv, not the whole
  // exchange.
  DWORD limitMs = 20000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // One send may take only part of the bytes, so the rest is offered again. A failed send ends
    // the loop, but the reply is still read.
    for (std::size_t sent = 0; sent < request.size();) {
      const int n = ::send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    for (;;) {
      const int n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  closesocket(s);
  return reply;
}

RawReply splitReply(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return {bytes, {}};
  // The head keeps its closing blank line (the four bytes added to end); the body starts right
  // after it. Without a blank line everything counts as head.
  return {bytes.substr(0, end + 4), bytes.substr(end + 4)};
}

LogCapture::LogCapture() {
  static std::atomic<int> counter{0};
  file_ = std::filesystem::temp_directory_path() /
          ("relay-log-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".log");
  // Process ids are reused, so a file left by an earlier run could bear this name; it goes before
  // the log is opened.
  std::filesystem::remove(file_);
  logOpen(file_);
}

LogCapture::~LogCapture() {
  logClose();
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(file_, ec);
}

std::string LogCapture::contents() const {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

RelayResponse relaySync(WebRelay& relay, RelayRequest request) {
  // Shared between this function and the callback, so the promise lives as long as either needs
  // it.
  auto promise = std::make_shared<std::promise<RelayResponse>>();
  std::future<RelayResponse> answer = promise->get_future();
  if (auto now = relay.handleRequest(std::move(request), [promise](RelayResponse r) { promise->set_value(std::move(r)); }))
    return *now;
  // Reached only when no immediate answer came back; the wait has no limit, so the callback must
  // run for this to return.
  return answer.get();
}

std::string relayUri(std::string_view target) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "ixo://app/__proxy?url=";
  // Unsigned, so bytes above 0x7F still index hex within 0 to 15: 0xC3 becomes "%C3".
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

std::size_t threadCount() {
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // in the loop.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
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

// Polls because threads and handles may take a moment to go away. Counts below the baseline pass
// too, and they are checked at least once, even with a timeout of zero.
bool waitForBaseline(std::size_t threads, std::size_t fds, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (threadCount() <= threads && openFdCount() <= fds) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ixo::test
