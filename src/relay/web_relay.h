// The page relay: performs the page's cross-origin requests ("/__proxy?url=<encoded target>")
// itself, without the browser's cookies, origin or referrer, under the shell's user agent (or
// the page's X-User-Agent), and answers with the target's status, a few of its headers, the
// whole body, "Access-Control-Allow-Origin: *" and a sandbox policy (a relayed answer is never a
// document of the application).
//
// Host-neutral: the host hands in a RelayRequest taken from its engine's request object and
// either gets the answer at once (a refused or unreadable target, a saturated relay) or, later,
// through the completion, which runs on the HTTP session's event loop thread. The host marshals
// that answer to its UI thread (the window's UiQueue, common/ui_queue.h) and finishes the
// deferred request there with the status, reason, headers and body exactly as given.
//
// The exchanges run on the session's event loop (net/http.h, HttpSession::start): a request
// waiting on a host costs its socket and no thread, however many there are.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/http.h"
#include "relay/host_queue.h"
#include "relay/page_relay_request.h"

namespace ixo {

// Sent with every relayed answer: browsers ignore it for fetch and images, and a document
// loaded from the relay gets an opaque origin.
inline constexpr const char* kRelaySandbox = "Content-Security-Policy: sandbox\r\n";

// A finished answer for the page: headers are "Name: value" lines joined by "\r\n".
struct RelayResponse {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

using RelayCompletion = std::function<void(RelayResponse)>;

class WebRelay {
 public:
  struct Options {
    std::string userAgent;                          // the session's user agent
    net::HttpTimeouts timeouts = defaultTimeouts();
    // Requests relayed at once in all (maxRunning: one socket each) and per target host
    // (perKeyRunning), and how many may wait (no socket). A slow or dead host holds only its
    // own share; the rest of its requests wait for that host only.
    HostQueueLimits limits = defaultLimits();
  };

  WebRelay();
  ~WebRelay();  // stops
  WebRelay(const WebRelay&) = delete;
  WebRelay& operator=(const WebRelay&) = delete;

  // Opens the HTTP session (decompression on, redirects followed). False when the HTTP backend
  // cannot be initialised; every request is then answered 503.
  bool start(const Options& options);

  // Refuses new requests (503), cancels the running exchanges (their completions still run,
  // with 502 and the cancellation's error number) and drops the waiting ones without calling
  // their completions. Returns when every completion has returned and the session's event
  // loop thread has ended.
  void stop();

  // Call from one thread (the host's UI thread). Returns the answer when it is immediate:
  // 400 "Protocole refuse" for a missing or non-http(s) target, 400 "Adresse illisible" for a
  // target that cannot be read, 503 "Relais sature" when the job cannot be queued (the queue of
  // its host, or the whole queue, is full); `done` is then never called. Otherwise returns
  // nullopt and `done` is called exactly once, later, on the session's event loop thread (or
  // the thread that stops the relay), with the finished answer.
  std::optional<RelayResponse> handleRequest(RelayRequest request, RelayCompletion done);

  // 6 per host and 2048 in all at once; 256 requests waiting per host, 4096 in all.
  static HostQueueLimits defaultLimits();

  // Resolve without limit, connect 20 s, send 30 s, receive 90 s.
  static net::HttpTimeouts defaultTimeouts();

  // An immediate plain-text answer ("Content-Type: text/plain; charset=utf-8", no CORS header).
  static RelayResponse respondNow(int status, std::string reason, std::string body);

  struct Shared;  // opaque: the queues and the running exchanges, kept alive by every completion

 private:
  std::unique_ptr<net::HttpSession> session_;  // its event loop runs the exchanges
  std::shared_ptr<Shared> shared_;
};

}  // namespace ixo
