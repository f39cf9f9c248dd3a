// Page relay fairness: the latency of a request to a fast host, on an idle relay and while 64
// requests hang on a host that never answers: with the relay's per-host shares of the exchanges,
// and with 32 exchanges at once shared by every host (the earlier limit, without a share per host).
// The receive limit is 3 s so that the shared queue's wait shows within a short run.
// Prints figures and ratios; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/shell_constants.h"
#include "relay/web_relay.h"
#include "relay_test_support.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using ixo::RelayRequest;
using ixo::RelayResponse;
using ixo::WebRelay;
using ixo::test::TestConnection;
using ixo::test::TestRequest;
using ixo::test::TestServer;

constexpr int kHung = 64;
constexpr int kSamples = 3;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The latency of one request to the fast host, on a relay that is idle or has kHung requests
// hanging on the dead host (submitted first, and running as far as the limits let them).
double oneRun(const WebRelay::Options& options, bool withHung) {
  TestServer fast([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "[]"); });
  TestServer dead([](const TestRequest&, TestConnection& c) { c.stall(60000); });
  WebRelay relay;
  if (!relay.start(options)) return -1.0;
  if (withHung) {
    for (int i = 0; i < kHung; ++i)
      relay.handleRequest({"GET", ixo::test::relayUri(dead.url("/logo" + std::to_string(i) + ".png")), {}, ""},
                          [](RelayResponse) {});
    const std::size_t running = std::min(options.limits.perKeyRunning, options.limits.maxRunning);
    for (int i = 0; i < 500 && dead.requestCount() < running; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto start = Clock::now();
  const RelayResponse answer =
      ixo::test::relaySync(relay, RelayRequest{"GET", ixo::test::relayUri(fast.url("/api")), {}, ""});
  const double latency = answer.status == 200 ? msSince(start) : -1.0;
  relay.stop();
  return latency;
}

// The median of kSamples runs.
double measure(const WebRelay::Options& options, bool withHung) {
  std::vector<double> samples;
  for (int i = 0; i < kSamples; ++i) samples.push_back(oneRun(options, withHung));
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  WebRelay::Options perHost;
  perHost.userAgent = ixo::kShellUserAgent;
  perHost.timeouts.receiveMs = 3000;
  WebRelay::Options shared = perHost;  // 32 exchanges for every host together, no share per host
  shared.limits.maxRunning = 32;
  shared.limits.perKeyRunning = 32;
  shared.limits.perKeyQueued = 512;
  shared.limits.totalQueued = 512;

  std::printf("page relay: latency of a request to a fast host (median of %d runs, receive limit 3 s)\n", kSamples);
  const double idle = measure(perHost, false);
  const double hung = measure(perHost, true);
  const double sharedIdle = measure(shared, false);
  const double sharedHung = measure(shared, true);
  std::printf("  per-host queues  : idle %8.2f ms, with %d hung on another host %8.2f ms (x%.1f)\n", idle, kHung, hung,
              hung / idle);
  std::printf("  32 shared places : idle %8.2f ms, with %d hung on another host %8.2f ms (x%.1f)\n", sharedIdle, kHung,
              sharedHung, sharedHung / sharedIdle);
  return 0;
}
