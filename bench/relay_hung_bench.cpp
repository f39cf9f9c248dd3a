// Page relay with thousands of requests hung on dead hosts: 2,000 requests on 400 loopback hosts
// that never answer (200 silent, 200 closed doors: see tests/relay/dead_hosts.h), held at once,
// then a live host asked again and again. Prints the threads, descriptors and resident memory
// the held requests cost, the live host's latency (p50/p99) beside the same on an idle relay in
// the same run, and how long stop() takes. Asserts nothing.
//   relay_hung_bench [threads]   "threads": one worker per request where the relay has a
//                                worker pool (the limit raised to 2,048 workers)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/shell_constants.h"
#include "dead_hosts.h"
#include "relay/web_relay.h"
#include "relay_test_support.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using ixo::RelayResponse;
using ixo::WebRelay;
using ixo::test::TestConnection;
using ixo::test::TestRequest;

constexpr std::size_t kHosts = 400;
constexpr int kPerHost = 5;
constexpr int kLiveSamples = 200;
constexpr auto kLiveLimit = std::chrono::seconds(30);

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(6)));
  return 0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The relay's limits in either form: a worker pool (maxThreads) or an event loop (maxRunning).
template <typename Limits>
void allowHeld(Limits& limits, bool threadPerRequest) {
  if constexpr (requires { limits.maxThreads; }) {
    if (threadPerRequest) limits.maxThreads = 2048;
  } else {
    (void)threadPerRequest;
  }
}

// One live request; -1 when it got no 200 within kLiveLimit.
double liveLatency(WebRelay& relay, const std::string& target) {
  auto promise = std::make_shared<std::promise<RelayResponse>>();
  std::future<RelayResponse> answer = promise->get_future();
  const auto start = Clock::now();
  if (auto now = relay.handleRequest({"GET", ixo::test::relayUri(target), {}, ""},
                                     [promise](RelayResponse r) { promise->set_value(std::move(r)); }))
    promise->set_value(*now);
  if (answer.wait_for(kLiveLimit) != std::future_status::ready) return -1;
  const double ms = msSince(start);
  return answer.get().status == 200 ? ms : -1;
}

std::vector<double> liveSamples(WebRelay& relay, const std::string& target, int count) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const double ms = liveLatency(relay, target);
    if (ms < 0) {
      std::printf("  live host: no answer within %lld s\n", static_cast<long long>(kLiveLimit.count()));
      break;
    }
    samples.push_back(ms);
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const bool threadPerRequest = argc > 1 && std::strcmp(argv[1], "threads") == 0;
  rlimit files{};  // 2,000 sockets and 600 of the dead hosts' own
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::string json = "{\"items\":[";
  while (json.size() < 1000) json += "{\"id\":1,\"name\":\"chaine\"},";
  json.back() = ']';
  json += "}";
  ixo::test::TestServer live([&](const TestRequest&, TestConnection& c) {
    c.respond(200, "OK", json, {{"Content-Type", "application/json"}});
  });
  const std::string target = live.url("/player_api.php");
  ixo::test::DeadHosts dead(kHosts / 2, kHosts / 2);
  if (!dead.ready()) {
    std::printf("the dead hosts could not be set up\n");
    return 1;
  }

  WebRelay::Options options;
  options.userAgent = ixo::kShellUserAgent;
  allowHeld(options.limits, threadPerRequest);
  WebRelay relay;
  if (!relay.start(options)) return 1;
  const std::vector<double> idle = liveSamples(relay, target, kLiveSamples);  // also warms up

  const std::size_t threads0 = ixo::test::threadCount(), fds0 = ixo::test::openFdCount();
  const std::size_t rss0 = residentKiB();
  std::atomic<int> answered{0};
  int refused = 0;
  const auto submitStart = Clock::now();
  for (std::size_t host = 0; host < kHosts; ++host)
    for (int i = 0; i < kPerHost; ++i)
      if (relay.handleRequest({"GET", ixo::test::relayUri(dead.url(host, "/logo" + std::to_string(i) + ".png")), {}, ""},
                              [&](RelayResponse) { ++answered; }))
        ++refused;
  const double submitMs = msSince(submitStart);
  // Let every exchange that may run reach its host (or its connect attempt).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::size_t threads1 = ixo::test::threadCount(), fds1 = ixo::test::openFdCount();
  const std::size_t rss1 = residentKiB();
  const int held = static_cast<int>(kHosts) * kPerHost - refused;
  const int answeredBeforeLive = answered.load();

  const std::vector<double> loaded = liveSamples(relay, target, kLiveSamples);
  const int answeredAfterLive = answered.load();
  const auto stopStart = Clock::now();
  relay.stop();
  const double stopMs = msSince(stopStart);

  std::printf("page relay, %zu dead hosts x %d requests%s:\n", kHosts, kPerHost,
              threadPerRequest ? " (worker pool raised to 2048 workers)" : "");
  std::printf("  held %d, refused at once (503) %d; submitting took %.1f ms\n", held, refused, submitMs);
  std::printf("  dead hosts' requests answered before the live samples %d, after them %d (20 s connect limit)\n",
              answeredBeforeLive, answeredAfterLive);
  std::printf("  threads %zu -> %zu (+%zd), descriptors %zu -> %zu (+%zd)\n", threads0, threads1,
              static_cast<std::ptrdiff_t>(threads1 - threads0), fds0, fds1, static_cast<std::ptrdiff_t>(fds1 - fds0));
  std::printf("  resident memory %zu -> %zu KiB: %.1f KiB per held request\n", rss0, rss1,
              held > 0 ? static_cast<double>(rss1 - rss0) / held : 0.0);
  std::printf("  live host, idle relay : p50 %.3f ms, p99 %.3f ms (%zu answers)\n", percentile(idle, 0.5),
              percentile(idle, 0.99), idle.size());
  std::printf("  live host, held relay : p50 %.3f ms, p99 %.3f ms (%zu answers)\n", percentile(loaded, 0.5),
              percentile(loaded, 0.99), loaded.size());
  std::printf("  stop: %.1f ms\n", stopMs);
  return 0;
}
