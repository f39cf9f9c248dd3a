// The loopback video relay: a small HTTP server on 127.0.0.1 through which the player reads
// remote http(s) streams, so that provider requests carry the shell's user agent and their
// failures (HTTP status, network failure, empty answer) are recorded per stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/http.h"
#include "net/loopback.h"

namespace ixo {

class VideoRelay {
 public:
  VideoRelay();
  ~VideoRelay();  // stops the relay when it runs
  VideoRelay(const VideoRelay&) = delete;
  VideoRelay& operator=(const VideoRelay&) = delete;

  // Limits on the player's side of the relay.
  struct Limits {
    int headTimeoutMs = 5000;         // a client that has not sent its request head by then is dropped
    std::size_t maxConnections = 256; // connections served at once; beyond, 503 and closed
  };

  // Opens the session and the listener and starts the accept thread, which gives each
  // connection a thread of its own. False leaves it off. The timeouts are the provider limits
  // (tests shorten them).
  bool start(const std::string& userAgent, const net::HttpTimeouts& timeouts = defaultTimeouts(),
             const Limits& limits = defaultLimits());
  // Closes the listener, ends every connection (its provider exchange is cancelled) and joins
  // the accept thread and every connection thread.
  void stop();

  // 0 while the relay does not run, including after its listener failed for good: addresses
  // are then no longer wrapped and the player reads the providers directly.
  std::uint16_t port() const;

  // Registers a provider address and returns its loopback address
  // "http://127.0.0.1:<port>/r/<id>/<name>"; unchanged when the relay does not run.
  std::string wrapUrl(const std::string& address);

  // The last outcome recorded for the id in a loopback address: the provider's HTTP status,
  // -1 for a network failure, -2 for an empty successful answer; 0 when unknown.
  int relayStatus(const std::string& address) const;

  static net::HttpTimeouts defaultTimeouts();
  static Limits defaultLimits();

  struct State;  // opaque: the tables, the listener and the live connections

 private:
  std::shared_ptr<State> state_;  // shared with the accept and connection threads, all joined by stop()
  std::thread acceptThread_;
};

}  // namespace ixo
