// Relay benchmarks, each side by side with its baselines in the same run:
// - video relay: a 1 GiB stream read through the relay vs straight from the same loopback
//   server and vs nginx's proxy_pass in front of it, the standard relay a user would put
//   before a stream (throughput ratios); nginx runs on
//   loopback from a temporary folder of its own, and is left out when it is not installed; the
//   time to first byte is measured apart, on 300 short streams read by turns;
// - video relay: 200 connections held at once on a provider that takes the request and never
//   answers: threads, descriptors and resident memory per connection, and the time stop() takes;
// - page relay: a 1 KB JSON answer through the relay vs a direct exchange with the same HTTP
//   backend (p50/p99 and their overhead), then 200 requests at once.
// Prints figures and ratios; asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "common/shell_constants.h"
#include "dead_hosts.h"
#include "relay/video_relay.h"
#include "relay/web_relay.h"
#include "relay_test_support.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using ixo::test::TestConnection;
using ixo::test::TestRequest;

constexpr std::uint64_t kStreamBytes = 1ull << 30;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr std::uint64_t kShortBytes = 188 * 1024;  // the start of a stream: about what a player reads first

// Sends the same 1 MiB block until the stream is complete, so the server costs next to nothing;
// "/short" answers the first kShortBytes of it.
void serveStream(const TestRequest& request, TestConnection& c) {
  static const std::string block = ixo::test::patternBytes(0, 1 << 20);
  const std::uint64_t length = request.target == "/short" ? kShortBytes : kStreamBytes;
  if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " + std::to_string(length) +
              "\r\nConnection: close\r\n\r\n"))
    return;
  for (std::uint64_t sent = 0; sent < length; sent += block.size())
    if (!c.send(std::string_view(block).substr(0, std::min<std::uint64_t>(block.size(), length - sent)))) return;
}

struct StreamRun {
  double firstByteMs = 0;
  double totalMs = 0;
  std::uint64_t bytes = 0;
};

// Reads a whole answer from port and counts its bytes (head included) like a player would.
StreamRun readStream(std::uint16_t port, const std::string& path) {
  StreamRun run;
  const auto start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      if (run.bytes == 0) run.firstByteMs = msSince(start);
      run.bytes += static_cast<std::uint64_t>(n);
    }
  }
  ::close(fd);
  run.totalMs = msSince(start);
  return run;
}

double mibPerSecond(const StreamRun& run) {
  return static_cast<double>(run.bytes) / 1048576.0 / (run.totalMs / 1000.0);
}

std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// nginx as a plain reverse proxy of the provider: one worker in the foreground, its default
// proxy buffers, no spilling to temporary files, no access log.
class NginxProxy {
 public:
  explicit NginxProxy(std::uint16_t providerPort) {
    const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};
    const char* binary = nullptr;
    for (const char* c : candidates)
      if (::access(c, X_OK) == 0) binary = c;
    if (binary == nullptr) return;
    dir_ = std::filesystem::temp_directory_path() / ("ixo-relay-bench-nginx-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "logs");
    port_ = freeLoopbackPort();
    const std::string d = dir_.string();
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
        << "error_log " << d << "/logs/error.log;\nevents { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d
        << "/proxy;\n  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
        << "  scgi_temp_path " << d << "/scgi;\n  server {\n    listen 127.0.0.1:" << port_ << ";\n"
        << "    location / {\n      proxy_pass http://127.0.0.1:" << providerPort << ";\n"
        << "      proxy_http_version 1.1;\n      proxy_max_temp_file_size 0;\n    }\n  }\n}\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(binary, "nginx", "-p", d.c_str(), "-c", (dir_ / "nginx.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!accepts(port_)) stop();
  }
  ~NginxProxy() { stop(); }
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The median time to first byte and the median total time, each on its own.
StreamRun medianRun(std::vector<StreamRun> runs) {
  const auto middle = [&](auto key) {
    std::sort(runs.begin(), runs.end(), [&](const StreamRun& a, const StreamRun& b) { return key(a) < key(b); });
    return runs[runs.size() / 2];
  };
  StreamRun median = middle([](const StreamRun& r) { return r.totalMs; });
  median.firstByteMs = middle([](const StreamRun& r) { return r.firstByteMs; }).firstByteMs;
  return median;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Time to first byte on many short streams, the ways taking turns so that each sees the same
// machine: what a channel change waits for, apart from the provider itself.
void firstByteBench(std::uint16_t providerPort, std::uint16_t relayPort, const std::string& relayPath,
                    std::uint16_t nginxPort) {
  constexpr int kStreams = 300;
  struct Way {
    const char* name;
    std::uint16_t port;
    std::string path;
    std::vector<double> firstByte;
  };
  std::vector<Way> ways = {{"direct", providerPort, "/short", {}}, {"relayed", relayPort, relayPath, {}}};
  if (nginxPort != 0) ways.push_back({"nginx", nginxPort, "/short", {}});
  for (int i = 0; i < kStreams; ++i)
    for (Way& way : ways) way.firstByte.push_back(readStream(way.port, way.path).firstByteMs);
  std::printf("video relay, first byte of %d short streams (%llu bytes) each, p50 / p90:\n", kStreams,
              static_cast<unsigned long long>(kShortBytes));
  for (const Way& way : ways)
    std::printf("  %-7s: %.3f / %.3f ms, over direct %+.3f / %+.3f ms\n", way.name, percentile(way.firstByte, 0.5),
                percentile(way.firstByte, 0.9), percentile(way.firstByte, 0.5) - percentile(ways[0].firstByte, 0.5),
                percentile(way.firstByte, 0.9) - percentile(ways[0].firstByte, 0.9));
}

void printRun(const char* name, const StreamRun& run) {
  std::printf("  %-7s: %8.0f MiB/s, first byte %6.3f ms (%llu bytes)\n", name, mibPerSecond(run), run.firstByteMs,
              static_cast<unsigned long long>(run.bytes));
}

void videoRelayBench() {
  ixo::test::TestServer provider(serveStream);
  ixo::VideoRelay relay;
  if (!relay.start(ixo::kShellUserAgent)) {
    std::printf("video relay: cannot start\n");
    return;
  }
  NginxProxy nginx(provider.port());
  if (!nginx.running()) std::printf("video relay: nginx is not installed or did not start: no nginx figures\n");
  const std::string loopback = relay.wrapUrl(provider.url("/live/stream.ts"));
  const std::string relayPath = loopback.substr(loopback.find("/r/"));
  const std::string shortLoopback = relay.wrapUrl(provider.url("/short"));
  firstByteBench(provider.port(), relay.port(), shortLoopback.substr(shortLoopback.find("/r/")),
                 nginx.running() ? nginx.port() : 0);
  readStream(provider.port(), "/warm-up");  // first connection costs are not the stream's
  if (nginx.running()) readStream(nginx.port(), "/warm-up");
  // Interleaved rounds, then medians: one round is at the mercy of whatever else the machine does.
  constexpr int kRounds = 5;
  std::vector<StreamRun> directRuns, relayedRuns, nginxRuns;
  for (int round = 1; round <= kRounds; ++round) {
    directRuns.push_back(readStream(provider.port(), "/live/stream.ts"));
    relayedRuns.push_back(readStream(relay.port(), relayPath));
    std::printf("video relay, 1 GiB stream, round %d:\n", round);
    printRun("direct", directRuns.back());
    printRun("relayed", relayedRuns.back());
    if (nginx.running()) {
      nginxRuns.push_back(readStream(nginx.port(), "/live/stream.ts"));
      printRun("nginx", nginxRuns.back());
    }
  }
  const StreamRun direct = medianRun(directRuns), relayed = medianRun(relayedRuns);
  std::printf("video relay, medians of %d rounds:\n", kRounds);
  printRun("direct", direct);
  printRun("relayed", relayed);
  std::printf("  relayed/direct throughput %.2f\n", mibPerSecond(relayed) / mibPerSecond(direct));
  if (!nginxRuns.empty()) {
    const StreamRun proxied = medianRun(nginxRuns);
    printRun("nginx", proxied);
    std::printf("  nginx/direct throughput %.2f\n", mibPerSecond(proxied) / mibPerSecond(direct));
    std::printf("  relayed/nginx throughput %.2f (goal >= 1.0)\n", mibPerSecond(relayed) / mibPerSecond(proxied));
  }
}


std::size_t residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(6)));
  return 0;
}

int connectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a held connection costs the video relay (one thread each).
void videoRelayHeldBench() {
  constexpr int kConnections = 200;
  ixo::test::DeadHosts provider(1, 0);
  ixo::VideoRelay relay;
  if (!provider.ready() || !relay.start(ixo::kShellUserAgent)) return;
  const std::string loopback = relay.wrapUrl(provider.url(0, "/live/stream.ts"));
  const std::string request = "GET " + loopback.substr(loopback.find("/r/")) + " HTTP/1.1\r\n\r\n";
  const std::size_t threads0 = ixo::test::threadCount(), fds0 = ixo::test::openFdCount(), rss0 = residentKiB();
  std::vector<int> clients;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = connectLoopback(relay.port());
    if (fd < 0) break;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    clients.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every connection reaches the provider
  const std::size_t threads1 = ixo::test::threadCount(), fds1 = ixo::test::openFdCount(), rss1 = residentKiB();
  const auto stopStart = Clock::now();
  relay.stop();
  const double stopMs = msSince(stopStart);
  for (const int fd : clients) ::close(fd);
  const double n = static_cast<double>(clients.size());
  std::printf("video relay, %zu connections held on a provider that never answers:\n", clients.size());
  std::printf("  threads +%zd (%.2f per connection), descriptors +%zd (%.2f per connection, the client's own included)\n",
              static_cast<std::ptrdiff_t>(threads1 - threads0), static_cast<double>(threads1 - threads0) / n,
              static_cast<std::ptrdiff_t>(fds1 - fds0), static_cast<double>(fds1 - fds0) / n);
  std::printf("  resident memory +%zu KiB (%.1f KiB per connection); stop() joined them all in %.1f ms\n", rss1 - rss0,
              static_cast<double>(rss1 - rss0) / n, stopMs);
}

void pageRelayBench() {
  std::string json = "{\"items\":[";
  while (json.size() < 1000) json += "{\"id\":1,\"name\":\"chaine\"},";
  json.back() = ']';
  json += "}";
  ixo::test::TestServer panel([&](const TestRequest&, TestConnection& c) {
    c.respond(200, "OK", json, {{"Content-Type", "application/json"}});
  });
  ixo::WebRelay relay;
  if (!relay.start({ixo::kShellUserAgent})) {
    std::printf("page relay: cannot start\n");
    return;
  }
  ixo::net::HttpSessionConfig config;
  config.userAgent = ixo::kShellUserAgent;
  config.decompress = true;
  const auto session = ixo::net::openHttpSession(config);
  const std::string target = panel.url("/player_api.php?action=get_live_streams");

  constexpr int kRequests = 2000;
  std::vector<double> direct, relayed;
  for (int i = 0; i < kRequests; ++i) {
    auto start = Clock::now();
    ixo::net::HttpRequest request;
    request.url = *ixo::net::parseHttpUrl(target);
    auto exchange = session->open(request);
    std::string body;
    if (exchange->send()) {
      char buffer[262144];
      for (auto r = exchange->read(buffer, sizeof buffer); r.bytes > 0; r = exchange->read(buffer, sizeof buffer))
        body.append(buffer, r.bytes);
    }
    direct.push_back(msSince(start));

    start = Clock::now();
    const ixo::RelayResponse answer = ixo::test::relaySync(relay, {"GET", ixo::test::relayUri(target), {}, ""});
    relayed.push_back(msSince(start));
    if (answer.body != json || body != json) std::printf("  unexpected answer in round %d\n", i);
  }
  const double d50 = percentile(direct, 0.5), d99 = percentile(direct, 0.99);
  const double r50 = percentile(relayed, 0.5), r99 = percentile(relayed, 0.99);
  std::printf("page relay, 1 KB JSON, %d requests each:\n", kRequests);
  std::printf("  direct : p50 %.3f ms, p99 %.3f ms\n", d50, d99);
  std::printf("  relayed: p50 %.3f ms, p99 %.3f ms\n", r50, r99);
  std::printf("  overhead: p50 +%.3f ms (x%.2f), p99 +%.3f ms (x%.2f)\n", r50 - d50, r50 / d50, r99 - d99, r99 / d99);

  const auto start = Clock::now();
  std::vector<std::future<ixo::RelayResponse>> answers;
  for (int i = 0; i < 200; ++i) {
    auto promise = std::make_shared<std::promise<ixo::RelayResponse>>();
    answers.push_back(promise->get_future());
    if (auto now = relay.handleRequest({"GET", ixo::test::relayUri(target), {}, ""},
                                       [promise](ixo::RelayResponse r) { promise->set_value(std::move(r)); }))
      promise->set_value(*now);
  }
  int ok = 0;
  for (auto& answer : answers) {
    const ixo::RelayResponse r = answer.get();
    ok += r.status == 200 && r.body == json ? 1 : 0;
  }
  std::printf("page relay, 200 requests at once: %d answered 200 with the body, %d failed, %.1f ms in all\n", ok,
              200 - ok, msSince(start));
}

}  // namespace

int main() {
  videoRelayHeldBench();
  videoRelayBench();
  pageRelayBench();
  return 0;
}
