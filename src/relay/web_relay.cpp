#include "relay/web_relay.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "common/log.h"
#include "common/redact.h"
#include "common/text.h"

namespace ixo {

// What the jobs share with the relay; kept alive by every job so that stop() never pulls the
// session out from under a running exchange.
struct WebRelay::Shared {
  std::shared_ptr<net::HttpSession> session;
  std::mutex lock;  // guards running and stopping
  std::set<net::HttpExchange*> running;
  bool stopping = false;
};

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr std::size_t kBodyChunk = 262144;
constexpr const char* kPassedBack[] = {"Content-Range", "Accept-Ranges", "Content-Disposition"};

// One relayed request, prepared on the caller's thread.
struct RelayJob {
  std::string url;
  std::string method;
  std::string requestHeaders;
  std::string userAgent;
  std::string requestBody;
};

// Registers a running exchange so that stop() can cancel it.
class RunningExchange {
 public:
  RunningExchange(WebRelay::Shared& shared, net::HttpExchange& exchange) : shared_(shared), exchange_(exchange) {
    std::lock_guard<std::mutex> guard(shared_.lock);
    shared_.running.insert(&exchange_);
    if (shared_.stopping) exchange_.cancel();
  }
  ~RunningExchange() {
    std::lock_guard<std::mutex> guard(shared_.lock);
    shared_.running.erase(&exchange_);
  }
  RunningExchange(const RunningExchange&) = delete;
  RunningExchange& operator=(const RunningExchange&) = delete;

 private:
  WebRelay::Shared& shared_;
  net::HttpExchange& exchange_;
};

struct JobOutcome {
  int status = 502;
  std::string reason = "Bad Gateway";
  std::string contentType = kPlainText;
  std::string passedHeaders;
  std::string body;
};

void failOnNetwork(JobOutcome& out, std::uint32_t error, const std::string& url) {
  const bool timeout = error == net::httperr::kTimeout;
  out.status = timeout ? 504 : 502;
  out.reason = timeout ? "Gateway Timeout" : "Bad Gateway";
  char text[96];
  std::snprintf(text, sizeof text, "Relais : echec reseau (WinHTTP %lu)", static_cast<unsigned long>(error));
  out.body = text;
  logMessage("relais : echec %lu vers %s", static_cast<unsigned long>(error), redactUrls(url).c_str());
}

JobOutcome exchangeWithTarget(WebRelay::Shared& shared, const RelayJob& job) {
  JobOutcome out;
  const std::optional<net::HttpUrl> url = net::parseHttpUrl(job.url);
  if (!url) {
    out.status = 400;
    out.reason = "Bad Request";
    out.body = "Adresse illisible";
    return out;
  }

  net::HttpRequest request;
  request.method = job.method;
  request.url = *url;
  request.headers = job.requestHeaders;
  if (!job.userAgent.empty()) request.headers += "User-Agent: " + job.userAgent + "\r\n";
  request.body = job.requestBody;
  request.redirects = net::RedirectPolicy::Always;

  std::unique_ptr<net::HttpExchange> exchange = shared.session->open(request);
  if (!exchange) {
    failOnNetwork(out, net::httperr::kOutOfHandles, job.url);
    return out;
  }
  RunningExchange registration(shared, *exchange);
  if (!exchange->send()) {
    failOnNetwork(out, exchange->error(), job.url);
    return out;
  }

  out.status = exchange->status();
  out.reason = exchange->reason();
  out.contentType = exchange->header("Content-Type").value_or("application/octet-stream");
  for (const char* name : kPassedBack) {
    const std::optional<std::string> value = exchange->header(name);
    if (value && !value->empty()) out.passedHeaders += std::string(name) + ": " + *value + "\r\n";
  }
  out.body.clear();
  std::string chunk(kBodyChunk, '\0');
  for (;;) {
    const net::ReadResult read = exchange->read(chunk.data(), chunk.size());
    if (read.error != net::httperr::kNone || read.bytes == 0) break;  // a failed read only shortens the body
    out.body.append(chunk.data(), read.bytes);
  }
  return out;
}

// Requests are queued per target host (scheme, host and port), so that one host's slowness
// stays its own. An unreadable target shares one key; it is answered at once anyway.
std::string hostKey(const std::string& target) {
  const std::optional<net::HttpUrl> url = net::parseHttpUrl(target);
  if (!url) return {};
  return std::string(url->secure ? "https://" : "http://") + asciiLower(url->host) + ":" + std::to_string(url->port);
}

RelayResponse runRelayJob(WebRelay::Shared& shared, const RelayJob& job) {
  JobOutcome out = exchangeWithTarget(shared, job);
  RelayResponse response;
  response.status = out.status;
  response.reason = out.reason.empty() ? "OK" : std::move(out.reason);
  // A relayed answer is data for the page, never a document of the application: should a frame
  // load one, the sandbox gives it an opaque origin, so it cannot reach the page or the bridge.
  response.headers = "Content-Type: " + out.contentType + "\r\nAccess-Control-Allow-Origin: *\r\n" +
                     kRelaySandbox + out.passedHeaders;
  response.body = std::move(out.body);
  return response;
}

}  // namespace

WebRelay::WebRelay() = default;

WebRelay::~WebRelay() { stop(); }

net::HttpTimeouts WebRelay::defaultTimeouts() {
  net::HttpTimeouts timeouts;
  timeouts.resolveMs = 0;
  timeouts.connectMs = 20000;
  timeouts.sendMs = 30000;
  timeouts.receiveMs = 90000;
  return timeouts;
}

WorkerPool::Limits WebRelay::defaultLimits() {
  WorkerPool::Limits limits;
  limits.maxThreads = 64;
  limits.perKeyRunning = 6;
  limits.perKeyQueued = 256;
  limits.totalQueued = 1024;
  return limits;
}

bool WebRelay::start(const Options& options) {
  stop();
  net::HttpSessionConfig config;
  config.userAgent = options.userAgent;
  config.timeouts = options.timeouts;
  config.decompress = true;
  std::shared_ptr<net::HttpSession> session = net::openHttpSession(config);
  if (!session) return false;
  shared_ = std::make_shared<Shared>();
  shared_->session = std::move(session);
  pool_ = std::make_unique<WorkerPool>(options.limits);
  return true;
}

void WebRelay::stop() {
  if (pool_) pool_->close();  // first, so that no waiting job starts while the running ones end
  if (shared_) {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->stopping = true;
    for (net::HttpExchange* exchange : shared_->running) exchange->cancel();
  }
  if (pool_) pool_->shutdown();
  pool_.reset();
  shared_.reset();
}

RelayResponse WebRelay::respondNow(int status, std::string reason, std::string body) {
  return RelayResponse{status, std::move(reason), std::string("Content-Type: ") + kPlainText, std::move(body)};
}

std::optional<RelayResponse> WebRelay::handleRequest(RelayRequest request, RelayCompletion done) {
  std::string target = relayTargetFromUri(request.uri);
  if (!isRelayableTarget(target)) return respondNow(400, "Bad Request", "Protocole refuse");
  if (!pool_) return respondNow(503, "Service Unavailable", "Relais sature");

  const std::string key = hostKey(target);
  ForwardedHeaders forwarded = forwardHeaders(request.headers);
  RelayJob job{std::move(target), request.method.empty() ? std::string("GET") : std::move(request.method),
               std::move(forwarded.lines), std::move(forwarded.userAgent), std::move(request.body)};
  auto work = [shared = shared_, job = std::move(job), done = std::move(done)] {
    done(runRelayJob(*shared, job));
  };
  if (!pool_->trySubmit(key, std::move(work))) return respondNow(503, "Service Unavailable", "Relais sature");
  return std::nullopt;
}

}  // namespace ixo
