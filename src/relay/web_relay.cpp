#include "relay/web_relay.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/redact.h"
#include "common/text.h"

namespace ixo {

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr const char* kPassedBack[] = {"Content-Range", "Accept-Ranges", "Content-Disposition"};

// One relayed request, prepared on the caller's thread, waiting for its host's turn.
struct RelayJob {
  std::string url;
  net::HttpRequest request;
  RelayCompletion done;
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

// A failed read of the body only shortens it; the status stays the target's.
JobOutcome outcomeOf(net::HttpAnswer answer, const std::string& url) {
  JobOutcome out;
  if (answer.error != net::httperr::kNone) {
    failOnNetwork(out, answer.error, url);
    return out;
  }
  out.status = answer.status;
  out.reason = std::move(answer.reason);
  out.contentType = answer.header("Content-Type").value_or("application/octet-stream");
  for (const char* name : kPassedBack) {
    const std::optional<std::string> value = answer.header(name);
    if (value && !value->empty()) out.passedHeaders += std::string(name) + ": " + *value + "\r\n";
  }
  out.body = std::move(answer.body);
  return out;
}

RelayResponse responseOf(JobOutcome out) {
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

// Requests are queued per target host (scheme, host and port), so that one host's slowness
// stays its own.
std::string hostKey(const net::HttpUrl& url) {
  return std::string(url.secure ? "https://" : "http://") + asciiLower(url.host) + ":" + std::to_string(url.port);
}

}  // namespace

// What the completions share with the relay; kept alive by every completion so that stop()
// never pulls it out from under one that is finishing.
struct WebRelay::Shared {
  explicit Shared(net::HttpSession& s, const HostQueueLimits& limits) : session(s), queue(limits) {}

  net::HttpSession& session;  // outlives every call: stop() waits for inFlight to reach 0 first
  std::mutex lock;            // guards everything below
  std::condition_variable idle;
  HostQueue<RelayJob> queue;
  std::map<std::uint64_t, std::shared_ptr<net::HttpCall>> running;  // null until start() returned
  std::uint64_t nextId = 1;
  std::size_t inFlight = 0;  // jobs taken from the queue whose completion has not yet returned
  bool stopping = false;
};

namespace {

using Shared = WebRelay::Shared;

struct Taken {
  std::uint64_t id;
  std::string key;
  RelayJob job;
};

// Under the lock: every job that may start now, counted in flight.
std::vector<Taken> takeRunnable(Shared& shared) {
  std::vector<Taken> taken;
  if (shared.stopping) return taken;
  while (auto next = shared.queue.takeRunnable()) {
    const std::uint64_t id = shared.nextId++;
    shared.running.emplace(id, nullptr);
    ++shared.inFlight;
    taken.push_back({id, std::move(next->first), std::move(next->second)});
  }
  return taken;
}

void startJobs(const std::shared_ptr<Shared>& shared, std::vector<Taken> jobs);

// Hands the answer to the page, frees the host's place and starts what may run now.
void complete(const std::shared_ptr<Shared>& shared, std::uint64_t id, const std::string& key, RelayCompletion& done,
              RelayResponse response) {
  done(std::move(response));
  std::vector<Taken> next;
  {
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->queue.finished(key);
    shared->running.erase(id);
    next = takeRunnable(*shared);
  }
  startJobs(shared, std::move(next));
  std::lock_guard<std::mutex> guard(shared->lock);
  if (--shared->inFlight == 0) shared->idle.notify_all();
}

// Outside the lock: the session may hand a cancelled answer over on this thread.
void startJobs(const std::shared_ptr<Shared>& shared, std::vector<Taken> jobs) {
  for (Taken& taken : jobs) {
    auto done = std::make_shared<RelayCompletion>(std::move(taken.job.done));
    std::shared_ptr<net::HttpCall> call = shared->session.start(
        taken.job.request, [shared, id = taken.id, key = taken.key, url = taken.job.url, done](net::HttpAnswer answer) {
          complete(shared, id, key, *done, responseOf(outcomeOf(std::move(answer), url)));
        });
    if (!call) {
      JobOutcome out;
      failOnNetwork(out, net::httperr::kOutOfHandles, taken.job.url);
      complete(shared, taken.id, taken.key, *done, responseOf(std::move(out)));
      continue;
    }
    bool cancelNow = false;
    {
      std::lock_guard<std::mutex> guard(shared->lock);
      const auto found = shared->running.find(taken.id);
      if (found != shared->running.end()) {  // not answered yet
        found->second = call;
        cancelNow = shared->stopping;
      }
    }
    if (cancelNow) call->cancel();
  }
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

HostQueueLimits WebRelay::defaultLimits() {
  HostQueueLimits limits;
  limits.maxRunning = 2048;
  limits.perKeyRunning = 6;
  limits.perKeyQueued = 256;
  limits.totalQueued = 4096;
  return limits;
}

bool WebRelay::start(const Options& options) {
  stop();
  net::HttpSessionConfig config;
  config.userAgent = options.userAgent;
  config.timeouts = options.timeouts;
  config.decompress = true;
  session_ = net::openHttpSession(config);
  if (!session_) return false;
  shared_ = std::make_shared<Shared>(*session_, options.limits);
  return true;
}

void WebRelay::stop() {
  if (!shared_) return;
  std::vector<RelayJob> dropped;
  std::vector<std::shared_ptr<net::HttpCall>> calls;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->stopping = true;
    dropped = shared_->queue.takeQueued();
    for (const auto& [id, call] : shared_->running)
      if (call) calls.push_back(call);
  }
  dropped.clear();  // outside the lock: a completion's captures may do anything when destroyed
  for (const std::shared_ptr<net::HttpCall>& call : calls) call->cancel();
  calls.clear();
  {
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->idle.wait(guard, [this] { return shared_->inFlight == 0; });
  }
  session_.reset();  // joins its event loop thread
  shared_.reset();
}

RelayResponse WebRelay::respondNow(int status, std::string reason, std::string body) {
  return RelayResponse{status, std::move(reason), std::string("Content-Type: ") + kPlainText, std::move(body)};
}

std::optional<RelayResponse> WebRelay::handleRequest(RelayRequest request, RelayCompletion done) {
  std::string target = relayTargetFromUri(request.uri);
  if (!isRelayableTarget(target)) return respondNow(400, "Bad Request", "Protocole refuse");
  if (!shared_) return respondNow(503, "Service Unavailable", "Relais sature");
  const std::optional<net::HttpUrl> url = net::parseHttpUrl(target);
  if (!url) {
    JobOutcome out;
    out.status = 400;
    out.reason = "Bad Request";
    out.body = "Adresse illisible";
    return responseOf(std::move(out));
  }

  ForwardedHeaders forwarded = forwardHeaders(request.headers);
  RelayJob job;
  job.url = std::move(target);
  job.request.method = request.method.empty() ? std::string("GET") : std::move(request.method);
  job.request.url = *url;
  job.request.headers = std::move(forwarded.lines);
  if (!forwarded.userAgent.empty()) job.request.headers += "User-Agent: " + forwarded.userAgent + "\r\n";
  job.request.body = std::move(request.body);
  job.request.redirects = net::RedirectPolicy::Always;
  job.done = std::move(done);

  std::vector<Taken> runnable;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (shared_->stopping || !shared_->queue.tryAdd(hostKey(*url), std::move(job)))
      return respondNow(503, "Service Unavailable", "Relais sature");
    runnable = takeRunnable(*shared_);
  }
  startJobs(shared_, std::move(runnable));
  return std::nullopt;
}

}  // namespace ixo
