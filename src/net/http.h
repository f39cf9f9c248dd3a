// The HTTP seam: what the relays, downloads, updater and movie hash need from an HTTP client.
// Linux: libcurl (http_curl.cpp). Windows: WinHTTP.
//
// Failures carry WinHTTP's error numbers on every backend, so that texts and statuses derived
// from them ("Relais : echec reseau (WinHTTP 12029)", 504 for a timeout) are the same
// everywhere. Error numbers never change meaning.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/url.h"

namespace ixo::net {

namespace httperr {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kOutOfHandles = 12001;
inline constexpr std::uint32_t kTimeout = 12002;           // ERROR_WINHTTP_TIMEOUT
inline constexpr std::uint32_t kInternalError = 12004;
inline constexpr std::uint32_t kInvalidUrl = 12005;
inline constexpr std::uint32_t kUnrecognizedScheme = 12006;
inline constexpr std::uint32_t kNameNotResolved = 12007;   // ERROR_WINHTTP_NAME_NOT_RESOLVED
inline constexpr std::uint32_t kOperationCancelled = 12017;
inline constexpr std::uint32_t kCannotConnect = 12029;     // ERROR_WINHTTP_CANNOT_CONNECT
inline constexpr std::uint32_t kConnectionError = 12030;   // ERROR_WINHTTP_CONNECTION_ERROR
inline constexpr std::uint32_t kInvalidServerResponse = 12152;
inline constexpr std::uint32_t kRedirectFailed = 12156;
inline constexpr std::uint32_t kSecureFailure = 12175;
}  // namespace httperr

// Time limits in milliseconds; 0 means no limit. Connect covers name resolution on backends
// that cannot tell the two apart. Send and receive limit each wait for progress, not the
// whole exchange.
struct HttpTimeouts {
  int resolveMs = 0;
  int connectMs = 20000;
  int sendMs = 30000;
  int receiveMs = 30000;
};

struct HttpSessionConfig {
  std::string userAgent;
  HttpTimeouts timeouts;
  // Ask for gzip/deflate and hand bodies on decoded (Content-Encoding is then consumed).
  bool decompress = false;
};

enum class RedirectPolicy {
  Never,        // a 3xx answer is handed back as it is
  NoDowngrade,  // the system's default: redirects are followed, but one from https to http is
                // not: that 3xx answer is handed back as it is
  Always,       // every redirect is followed, https to http included; only the final answer is seen
};

struct HttpRequest {
  std::string method = "GET";
  HttpUrl url;
  std::string headers;  // extra header lines, each "Name: value\r\n"; a User-Agent here replaces the session's
  std::string body;
  RedirectPolicy redirects = RedirectPolicy::NoDowngrade;
};

struct ReadResult {
  std::size_t bytes = 0;             // 0 with error kNone: the body has ended
  std::uint32_t error = httperr::kNone;
};

// One request and its answer. send() and read() block; cancel() may be called from any
// thread at any time (also before send) and makes a blocked or later call fail at once with
// kOperationCancelled.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;

  // Connects, sends the request and waits for the answer's head. False: see error().
  virtual bool send() = 0;
  virtual std::uint32_t error() const = 0;

  // Valid after a successful send().
  virtual int status() const = 0;
  virtual std::string reason() const = 0;  // empty when the status line has none
  // The value of the first header of that name (case-insensitive), or nullopt.
  virtual std::optional<std::string> header(std::string_view name) const = 0;

  // Reads the next piece of the body into buffer (at most capacity bytes).
  virtual ReadResult read(char* buffer, std::size_t capacity) = 0;

  virtual void cancel() = 0;
};

// The whole answer of an asynchronous exchange.
struct HttpAnswer {
  // Not kNone: the exchange failed before the answer's head was complete; nothing else is set.
  std::uint32_t error = httperr::kNone;
  int status = 0;
  std::string reason;  // empty when the status line has none
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, as received
  std::string body;    // decoded when the session decompresses
  // A failure while the body came in: the body holds what came before it.
  std::uint32_t bodyError = httperr::kNone;

  // The value of the first header of that name (case-insensitive), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

using HttpAnswerHandler = std::function<void(HttpAnswer)>;

// An exchange in flight on the session's event loop.
class HttpCall {
 public:
  virtual ~HttpCall() = default;  // does not cancel: the exchange runs on
  // Ends the exchange at once; its handler then runs with kOperationCancelled (unless it has
  // already run). Any thread, any time, more than once.
  virtual void cancel() = 0;
};

class HttpSession {
 public:
  // Cancels the calls still in flight and waits for their handlers; never from one of them.
  virtual ~HttpSession() = default;
  // Prepares one exchange; nothing is sent before send(). Safe from several threads at once.
  virtual std::unique_ptr<HttpExchange> open(const HttpRequest& request) = 0;

  // Runs one exchange without a thread waiting for it (libcurl's multi interface on one event
  // loop thread per session; WinHTTP's asynchronous mode) and hands the whole answer to `done`
  // exactly once: on the loop's (or WinHTTP's) thread, or on the thread that cancels; never
  // inside start(). The time limits, redirects and headers are those of open(). Safe from any
  // thread, the handler included. nullptr when the call cannot start; `done` is then never called.
  virtual std::shared_ptr<HttpCall> start(const HttpRequest& request, HttpAnswerHandler done) = 0;
};

// Opens a session of the platform's backend (system proxy, the given user agent and limits).
// Returns nullptr when the backend cannot be initialised.
std::unique_ptr<HttpSession> openHttpSession(const HttpSessionConfig& config);

}  // namespace ixo::net
