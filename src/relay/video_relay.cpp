#include "relay/video_relay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/log.h"
#include "common/redact.h"
#include "common/text.h"
#include "relay/video_request_head.h"

namespace ixo {

// Everything the accept thread and the connection threads use. Each connection has a thread of
// its own (a stream is a blocking copy from the provider to the player); the accept thread
// joins the threads of ended connections as new ones come, and stop() joins the rest.
struct VideoRelay::State {
  // The port addresses are wrapped with: 0 while no listener serves them. ownPort stays the
  // last listener's, so that the status of a stream already wrapped can still be read.
  std::atomic<std::uint16_t> port{0};
  std::atomic<std::uint16_t> ownPort{0};
  std::atomic<bool> closing{false};  // stop() is closing the listener: its end is no failure
  Limits limits;                     // set before the accept thread starts, read by it
  std::unique_ptr<net::LoopbackListener> listener;
  std::shared_ptr<net::HttpSession> session;
  std::atomic<std::size_t> connectionThreads{0};

  // The lock guards everything below; it is never held across a network call or a log write.
  mutable std::mutex lock;
  int nextId = 1;
  std::map<int, std::string> addresses;  // at most kMaxAddresses entries
  std::map<int, int> statuses;           // an entry leaves with its address
  struct Live {
    net::LoopbackConnection* connection;
    net::HttpExchange* exchange;
  };
  std::set<Live*> live;  // connections being served, so that stop() can end them
  bool stopping = false;
  struct Worker {
    std::thread thread;
    std::atomic<bool> ended{false};  // set by the thread as its last step
  };
  std::list<Worker> workers;  // every connection thread not yet joined
};

namespace {

using State = VideoRelay::State;

constexpr std::size_t kMaxAddresses = 64;
constexpr std::size_t kReceiveChunk = 4096;
constexpr std::size_t kBodyChunk = 65536;
constexpr const char* kPassedBack[] = {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges"};

// A connection registered with the relay for as long as it is served.
class LiveConnection {
 public:
  LiveConnection(State& state, net::LoopbackConnection& connection) : state_(state), live_{&connection, nullptr} {
    std::lock_guard<std::mutex> guard(state_.lock);
    state_.live.insert(&live_);
    if (state_.stopping) connection.shutdownBoth();
  }
  ~LiveConnection() {
    std::lock_guard<std::mutex> guard(state_.lock);
    state_.live.erase(&live_);
  }
  LiveConnection(const LiveConnection&) = delete;
  LiveConnection& operator=(const LiveConnection&) = delete;

  void attach(net::HttpExchange* exchange) {
    std::lock_guard<std::mutex> guard(state_.lock);
    live_.exchange = exchange;
    if (exchange && state_.stopping) exchange->cancel();
  }

 private:
  State& state_;
  State::Live live_;
};

// Records an outcome for an id that is still in the address table.
void recordStatus(State& state, int id, int status) {
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.addresses.count(id)) state.statuses[id] = status;
}

void answerEmpty(net::LoopbackConnection& connection, int status, const char* reason) {
  char head[160];
  const int size = std::snprintf(head, sizeof head, "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                 status, reason);
  if (size > 0) connection.sendAll(head, static_cast<std::size_t>(size));
}

// Reads until the end of the head, or until the head limit; false when the peer left first or
// did not send its head in time (a silent client must not hold its thread).
bool readHead(net::LoopbackConnection& connection, std::string& head, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[kReceiveChunk];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kVideoHeadLimit) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    connection.setReceiveTimeout(static_cast<int>(left.count()));
    const long got = connection.receive(buffer, sizeof buffer);
    if (got <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

std::string answerHead(const net::HttpExchange& exchange, int status) {
  std::string reason = exchange.reason();
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + (reason.empty() ? "OK" : reason) + "\r\n";
  for (const char* name : kPassedBack) {
    const std::optional<std::string> value = exchange.header(name);
    if (value && !value->empty()) head += std::string(name) + ": " + *value + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  return head;
}

// Fetches the provider's answer and passes it on; the connection is answered in every case.
void relayToProvider(State& state, net::HttpSession& session, LiveConnection& live, net::LoopbackConnection& connection,
                     const VideoRequestHead& head, int id, const std::string& address) {
  const std::optional<net::HttpUrl> url = net::parseHttpUrl(address);
  if (!url) return answerEmpty(connection, 400, "Bad Request");

  net::HttpRequest request;
  request.method = head.method;
  request.url = *url;
  if (!head.range.empty()) request.headers = "Range: " + head.range + "\r\n";
  request.redirects = net::RedirectPolicy::Always;

  std::unique_ptr<net::HttpExchange> exchange = session.open(request);
  live.attach(exchange.get());
  struct Detach {  // before the exchange goes, so that stop() never cancels a freed one
    LiveConnection& live;
    ~Detach() { live.attach(nullptr); }
  } detach{live};
  const bool answered = exchange && exchange->send();
  if (!answered) {
    const unsigned long error = exchange ? exchange->error() : net::httperr::kOutOfHandles;
    recordStatus(state, id, -1);
    logMessage("relais video : echec reseau %lu vers %s", error, redactUrls(address).c_str());
    return answerEmpty(connection, 502, "Bad Gateway");
  }

  const int status = exchange->status();
  recordStatus(state, id, status);
  if (status >= 400)
    logMessage("relais video : le fournisseur repond %lu (%s)", static_cast<unsigned long>(status),
               redactUrls(address).c_str());

  const std::string answer = answerHead(*exchange, status);
  if (connection.sendAll(answer.data(), answer.size()) && head.method == "GET") {
    std::string chunk(kBodyChunk, '\0');
    std::uint64_t total = 0;
    for (;;) {
      const net::ReadResult read = exchange->read(chunk.data(), chunk.size());
      if (read.error != net::httperr::kNone || read.bytes == 0) break;
      total += read.bytes;
      if (!connection.sendAll(chunk.data(), read.bytes)) break;
    }
    if (status < 300 && total == 0) recordStatus(state, id, -2);
  }
}

// The connection is closed when this returns, after it has left the live set.
void serveVideoConnection(State* state, std::shared_ptr<net::HttpSession> session,
                          std::unique_ptr<net::LoopbackConnection> connection, int headTimeoutMs) {
  {
    LiveConnection live(*state, *connection);
    std::string head;
    if (readHead(*connection, head, headTimeoutMs)) {
      const VideoRequestHead request = parseVideoRequestHead(head);
      if (!request.valid) {
        answerEmpty(*connection, 400, "Bad Request");
      } else {
        const int id = relayIdFromTarget(request.target);
        std::string address;
        {
          std::lock_guard<std::mutex> guard(state->lock);
          if (const auto found = state->addresses.find(id); found != state->addresses.end()) address = found->second;
        }
        if (address.empty() || (request.method != "GET" && request.method != "HEAD"))
          answerEmpty(*connection, 404, "Not Found");
        else
          relayToProvider(*state, *session, live, *connection, request, id, address);
      }
    }
    connection->shutdownBoth();
  }
  connection.reset();
  --state->connectionThreads;
}

// Joins the threads of the connections that have ended.
void joinEnded(State& state) {
  std::list<State::Worker> ended;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto it = state.workers.begin(); it != state.workers.end();) {
      auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), state.workers, it);
      it = next;
    }
  }
  for (State::Worker& worker : ended) worker.thread.join();  // at its very end already
}

// Starts a connection's thread; false when none can be started (the connection is then gone).
bool startConnectionThread(State& state, std::shared_ptr<net::HttpSession> session,
                           std::unique_ptr<net::LoopbackConnection> connection) {
  std::lock_guard<std::mutex> guard(state.lock);
  State::Worker& worker = state.workers.emplace_back();
  try {
    worker.thread = std::thread(
        [&state, &worker, session = std::move(session), connection = std::move(connection)]() mutable {
          serveVideoConnection(&state, std::move(session), std::move(connection), state.limits.headTimeoutMs);
          worker.ended = true;  // the last touch: the worker may be joined and freed from now on
        });
  } catch (const std::system_error&) {
    state.workers.pop_back();
    return false;
  }
  return true;
}

void acceptLoop(std::shared_ptr<State> state, net::LoopbackListener* listener, std::shared_ptr<net::HttpSession> session) {
  bool refusing = false;  // logged once per run of refused connections
  while (std::unique_ptr<net::LoopbackConnection> connection = listener->accept()) {
    joinEnded(*state);
    if (state->connectionThreads.load() >= state->limits.maxConnections) {
      if (!refusing)
        logMessage("relais video : trop de connexions (%lu), les suivantes sont refusees",
                   static_cast<unsigned long>(state->limits.maxConnections));
      refusing = true;
      answerEmpty(*connection, 503, "Service Unavailable");
      connection->shutdownBoth();
      continue;
    }
    refusing = false;
    ++state->connectionThreads;
    // Without a thread, the connection goes closed unanswered.
    if (!startConnectionThread(*state, session, std::move(connection))) --state->connectionThreads;
  }
  if (state->closing) return;
  // The listener failed for good: stop handing out its address, so that the player reads the
  // providers directly instead of waiting on a port nobody serves.
  state->port = 0;
  logMessage("relais video : ecoute perdue, VLC lira les adresses directement");
}

std::string cleanName(std::string_view address) {
  std::string_view path = address.substr(0, address.find_first_of("?#"));
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::string name;
  name.reserve(path.size());
  for (const char c : path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    name += keep ? c : '_';
  }
  return name.empty() ? "flux" : name;
}

}  // namespace

VideoRelay::VideoRelay() : state_(std::make_shared<State>()) {}

VideoRelay::~VideoRelay() { stop(); }

net::HttpTimeouts VideoRelay::defaultTimeouts() {
  net::HttpTimeouts timeouts;
  timeouts.resolveMs = 0;
  timeouts.connectMs = 20000;
  timeouts.sendMs = 30000;
  timeouts.receiveMs = 30000;
  return timeouts;
}

VideoRelay::Limits VideoRelay::defaultLimits() { return Limits{}; }

bool VideoRelay::start(const std::string& userAgent, const net::HttpTimeouts& timeouts, const Limits& limits) {
  if (state_->listener) return true;
  {
    // Started again after stop(): the address table carries on; the old connections were ended.
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->stopping = false;
  }

  net::HttpSessionConfig config;
  config.userAgent = userAgent;
  config.timeouts = timeouts;
  config.decompress = false;  // bodies pass byte for byte, with their Content-Length and Content-Range
  std::shared_ptr<net::HttpSession> session = net::openHttpSession(config);
  if (!session) return false;
  std::unique_ptr<net::LoopbackListener> listener = net::listenLoopback(16);
  if (!listener || listener->port() == 0) return false;

  state_->session = session;
  state_->limits = limits;
  state_->closing = false;
  net::LoopbackListener* listening = listener.get();
  state_->listener = std::move(listener);
  state_->ownPort = listening->port();
  state_->port = listening->port();  // before the accept loop, which clears it should the listener fail
  try {
    acceptThread_ = std::thread(acceptLoop, state_, listening, std::move(session));
  } catch (const std::system_error&) {
    state_->port = 0;
    state_->ownPort = 0;
    state_->listener.reset();
    state_->session.reset();
    return false;
  }
  logMessage("relais video sur 127.0.0.1:%d", static_cast<int>(listening->port()));
  return true;
}

void VideoRelay::stop() {
  if (!state_->listener) return;
  state_->closing = true;
  state_->listener->close();
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<State::Worker> workers;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->stopping = true;
    for (State::Live* live : state_->live) {
      live->connection->shutdownBoth();
      if (live->exchange) live->exchange->cancel();
    }
    workers.swap(state_->workers);  // the accept thread, which adds to them, has ended
  }
  for (State::Worker& worker : workers) worker.thread.join();
  state_->listener.reset();
  state_->session.reset();
  state_->port = 0;
}

std::uint16_t VideoRelay::port() const { return state_->port.load(); }

std::string VideoRelay::wrapUrl(const std::string& address) {
  const std::uint16_t listening = port();
  if (listening == 0) return address;
  const std::string name = cleanName(address);
  int id = 0;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    id = state_->nextId++;
    state_->addresses[id] = address;
    while (state_->addresses.size() > kMaxAddresses) {
      const int oldest = state_->addresses.begin()->first;
      state_->addresses.erase(state_->addresses.begin());
      state_->statuses.erase(oldest);
    }
  }
  return "http://127.0.0.1:" + std::to_string(listening) + "/r/" + std::to_string(id) + "/" + name;
}

int VideoRelay::relayStatus(const std::string& address) const {
  // Only the relay's own loopback addresses: a provider's address may hold "/r/<n>" too.
  const std::uint16_t listened = state_->ownPort.load();
  const std::string own = "http://127.0.0.1:" + std::to_string(listened);
  if (listened == 0 || !startsWith(address, own)) return 0;
  const int id = relayIdFromTarget(std::string_view(address).substr(own.size()));
  std::lock_guard<std::mutex> guard(state_->lock);
  const auto found = state_->statuses.find(id);
  return found == state_->statuses.end() ? 0 : found->second;
}

}  // namespace ixo
