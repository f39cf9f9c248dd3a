// libcurl backend of the HTTP seam. A blocking exchange drives its own multi handle so that the
// body can be read chunk by chunk, time limits apply to each wait for progress, and cancel()
// from another thread wakes a blocked wait at once. Asynchronous calls share one multi handle
// per session, driven by the session's event loop thread (started with the first call).
#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/text.h"
#include "net/http.h"

namespace ixo::net {
namespace {

// Body bytes held between two read() calls; beyond this the transfer is paused, so memory does
// not grow with the length of the body however slowly the caller reads.
constexpr std::size_t kMaxBuffered = 256 * 1024;
// Bigger socket reads cost nothing in memory terms and halve the system calls of a fast stream.
constexpr std::size_t kReceiveBuffer = 512 * 1024;

std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::uint32_t mapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK: return httperr::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return httperr::kNameNotResolved;
    case CURLE_COULDNT_CONNECT: return httperr::kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return httperr::kTimeout;
    case CURLE_URL_MALFORMAT: return httperr::kInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return httperr::kUnrecognizedScheme;
    case CURLE_TOO_MANY_REDIRECTS: return httperr::kRedirectFailed;
    case CURLE_WEIRD_SERVER_REPLY: return httperr::kInvalidServerResponse;
    case CURLE_ABORTED_BY_CALLBACK: return httperr::kOperationCancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return httperr::kSecureFailure;
    case CURLE_OUT_OF_MEMORY: return httperr::kOutOfHandles;
    default: return httperr::kConnectionError;  // nothing, recv/send errors, short bodies, bad encodings
  }
}

// The address as it goes out: spaces, control bytes and bytes beyond ASCII in the path and
// query become %XX, as a browser or WinHTTP sends them (libcurl refuses a space or a control
// byte outright and would send the others raw).
std::string escapedUrl(const HttpUrl& url) {
  static const char kHex[] = "0123456789ABCDEF";
  HttpUrl escaped = url;
  escaped.pathAndQuery.clear();
  for (const char ch : url.pathAndQuery) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F) {
      escaped.pathAndQuery += '%';
      escaped.pathAndQuery += kHex[c >> 4];
      escaped.pathAndQuery += kHex[c & 15];
    } else {
      escaped.pathAndQuery += ch;
    }
  }
  return escaped.toString();
}

// libcurl takes "Name:" with nothing after the colon as "do not send Name"; a header that has
// an empty value is written "Name;" to go out as "Name:".
std::string curlHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::string(line);
  if (line.find_first_not_of(" \t", colon + 1) != std::string_view::npos) return std::string(line);
  return std::string(line.substr(0, colon)) + ";";
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One easy handle with its request, the answer as it arrives and the time limits of its waits.
// Driven by one thread at a time (the blocking exchange's caller, or the session's loop).
class CurlTransfer {
 public:
  // holdWhole: keep the whole body (an asynchronous call); otherwise the transfer pauses once
  // kMaxBuffered bytes wait for read().
  CurlTransfer(const HttpSessionConfig& config, const std::string& caFile, const HttpRequest& request, bool holdWhole)
      : config_(config), caFile_(caFile), request_(request), holdWhole_(holdWhole), hopSecure_(request.url.secure) {
    easy_ = curl_easy_init();
  }
  ~CurlTransfer() {
    if (easy_) curl_easy_cleanup(easy_);
    if (headerList_) curl_slist_free_all(headerList_);
  }
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  CURL* easy() const { return easy_; }

  void configure() {
    const std::string url = escapedUrl(request_.url);
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBuffer));
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, config_.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!caFile_.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile_.c_str());
    if (request_.redirects != RedirectPolicy::Never) {
      curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (config_.decompress) curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    const HttpTimeouts& t = config_.timeouts;
    const long connectMs = (t.connectMs > 0 && t.resolveMs > 0) ? t.connectMs + t.resolveMs
                                                                : (t.connectMs > 0 ? t.connectMs : 0);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connectMs);

    if (request_.method == "HEAD") {
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (request_.method != "GET" || !request_.body.empty()) {
      if (!request_.body.empty() || request_.method == "POST" || request_.method == "PUT" ||
          request_.method == "PATCH") {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
      }
      // POST is what the body options already ask for. Naming it as a custom method would
      // keep it across a 301/302/303 redirect, which then goes out as a POST without a body.
      if (request_.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }

    // Only the headers the caller names: no Accept or Expect of curl's own.
    bool hasAccept = false;
    bool hasContentType = false;
    std::string_view rest = request_.headers;
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
      if (line.empty()) continue;
      if (istartsWith(line, "accept:")) hasAccept = true;
      if (istartsWith(line, "content-type:")) hasContentType = true;
      headerList_ = curl_slist_append(headerList_, curlHeaderLine(line).c_str());
    }
    if (!hasAccept) headerList_ = curl_slist_append(headerList_, "Accept:");
    headerList_ = curl_slist_append(headerList_, "Expect:");
    // A body goes out with the caller's Content-Type or none, never curl's form type.
    if (!hasContentType) headerList_ = curl_slist_append(headerList_, "Content-Type:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlTransfer::onConnected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    lastProgress_ = nowMs();
  }

  // The transfer ended (CURLMSG_DONE) with this result.
  void finished(CURLcode result) {
    done_ = true;
    // A body that ends cleanly before its announced length is a normal end, as with WinHTTP:
    // the caller compares what it got with Content-Length when that matters.
    const bool shortBody = result == CURLE_PARTIAL_FILE && headComplete_;
    const bool refusedRedirect = result == CURLE_WRITE_ERROR && refusedDowngrade_;
    if (result != CURLE_OK && !shortBody && !refusedRedirect)
      error_ = cancelled_ ? httperr::kOperationCancelled : mapCurlError(result);
  }

  // True when the current wait has seen no progress for longer than its limit; `waitMs` is
  // lowered to the time left until it would.
  bool timedOut(int& waitMs) const {
    const int limit = currentLimitMs();
    if (limit <= 0) return false;
    const std::uint64_t idle = nowMs() - lastProgress_;
    if (idle >= static_cast<std::uint64_t>(limit)) return true;
    waitMs = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(waitMs),
                                                      static_cast<std::uint64_t>(limit) - idle));
    return false;
  }

  // The answer as a whole, once the transfer is over (error is the failure that ended it).
  HttpAnswer answer(std::uint32_t error) {
    HttpAnswer out;
    if (error != httperr::kNone && !headComplete_) {
      out.error = error;
      return out;
    }
    if (!headComplete_ && status_ == 0) {  // ended without a final head
      out.error = httperr::kConnectionError;
      return out;
    }
    out.status = static_cast<int>(status_);
    out.reason = std::move(reason_);
    out.headers = std::move(headers_);
    out.body = std::move(buffer_);
    out.bodyError = error;
    return out;
  }

  const HttpSessionConfig config_;
  const std::string caFile_;
  const HttpRequest request_;
  const bool holdWhole_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::atomic<bool> cancelled_{false};

  // Touched by the driving thread only (curl's callbacks run inside its perform calls).
  long status_ = 0;
  std::string reason_;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool headComplete_ = false;
  bool done_ = false;
  bool paused_ = false;
  bool connected_ = false;
  bool hopSecure_ = false;         // the scheme of the address asked at the moment
  bool refusedDowngrade_ = false;  // the transfer ended at a redirect to http that is not followed
  std::uint32_t error_ = httperr::kNone;
  std::string buffer_;
  std::size_t pos_ = 0;
  curl_off_t seenDown_ = 0;
  curl_off_t seenUp_ = 0;
  std::uint64_t lastProgress_ = 0;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers_)
      if (iequals(key, name)) return value;
    return std::nullopt;
  }

 private:
  // Called once the connection is up, right before the request goes out (again after a redirect).
  static int onConnected(void* user, char*, char*, int, int) {
    auto* self = static_cast<CurlTransfer*>(user);
    self->connected_ = true;
    self->lastProgress_ = nowMs();
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const std::size_t n = size * count;
    self->lastProgress_ = nowMs();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (startsWith(line, "HTTP/")) {
      self->headers_.clear();
      self->reason_.clear();
      const std::size_t sp = line.find(' ');
      self->status_ = sp == std::string_view::npos ? 0 : leadingInteger(line.substr(sp + 1));
      const std::size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) self->reason_ = std::string(line.substr(sp2 + 1));
    } else if (line.empty()) {
      const std::optional<std::string> location = self->header("Location");
      const bool redirect = self->request_.redirects != RedirectPolicy::Never && isRedirect(self->status_) &&
                            location.has_value();
      if (redirect && self->request_.redirects == RedirectPolicy::NoDowngrade && self->hopSecure_ &&
          istartsWith(*location, "http:")) {
        // A downgrade to http is not followed: this answer is the final one. Ending the transfer
        // here keeps curl from even connecting to the http address.
        self->headComplete_ = true;
        self->refusedDowngrade_ = true;
        return 0;
      }
      if (redirect && (istartsWith(*location, "https:") || istartsWith(*location, "http:")))
        self->hopSecure_ = istartsWith(*location, "https:");  // a relative address keeps the scheme
      if (self->status_ >= 200 && !redirect) self->headComplete_ = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      self->headers_.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const std::size_t n = size * count;
    if (!self->holdWhole_ && self->buffer_.size() - self->pos_ >= kMaxBuffered) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->headComplete_ = true;
    self->lastProgress_ = nowMs();
    self->buffer_.append(data, n);
    return n;
  }

  static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<CurlTransfer*>(user);
    if (self->cancelled_) return 1;
    if (dlnow != self->seenDown_ || ulnow != self->seenUp_) {
      self->seenDown_ = dlnow;
      self->seenUp_ = ulnow;
      self->lastProgress_ = nowMs();
    }
    return 0;
  }

  // The limit for the current wait: sending while the request body is not all out, then receiving.
  // Before the connection is up, curl's own connect limit applies.
  int currentLimitMs() const {
    if (!connected_) return 0;
    const bool sending = static_cast<std::size_t>(seenUp_) < request_.body.size();
    return sending ? config_.timeouts.sendMs : config_.timeouts.receiveMs;
  }
};

// A blocking exchange: its own multi handle, driven by the caller's thread inside send() and read().
class CurlExchange final : public HttpExchange {
 public:
  CurlExchange(const HttpSessionConfig& config, const std::string& caFile, const HttpRequest& request)
      : t_(config, caFile, request, false) {
    multi_ = curl_multi_init();
  }

  ~CurlExchange() override {
    if (multi_ && t_.easy() && added_) curl_multi_remove_handle(multi_, t_.easy());
    if (multi_) curl_multi_cleanup(multi_);
  }

  bool send() override {
    if (!t_.easy() || !multi_) return fail(httperr::kOutOfHandles);
    if (t_.cancelled_) return fail(httperr::kOperationCancelled);
    t_.configure();
    if (curl_multi_add_handle(multi_, t_.easy()) != CURLM_OK) return fail(httperr::kInternalError);
    added_ = true;
    pump([this] { return t_.headComplete_; });
    // A failure after a complete head belongs to the body: read() hands over the bytes that
    // came before it, then reports it.
    if (t_.error_ != httperr::kNone && !t_.headComplete_) return false;
    if (!t_.headComplete_) {
      // Finished without a final head (for example the connection closed after a redirect).
      if (t_.status_ == 0) return fail(httperr::kConnectionError);
      t_.headComplete_ = true;
    }
    return true;
  }

  std::uint32_t error() const override { return t_.error_; }
  int status() const override { return static_cast<int>(t_.status_); }
  std::string reason() const override { return t_.reason_; }
  std::optional<std::string> header(std::string_view name) const override { return t_.header(name); }

  ReadResult read(char* out, std::size_t capacity) override {
    if (t_.cancelled_) return {0, httperr::kOperationCancelled};
    std::string& buffer = t_.buffer_;
    std::size_t& pos = t_.pos_;
    // Bytes received before a failure are the caller's: they go out first, the error after.
    if (pos == buffer.size() && !t_.done_ && t_.error_ == httperr::kNone) {
      buffer.clear();
      pos = 0;
      if (t_.paused_) {
        t_.paused_ = false;
        t_.lastProgress_ = nowMs();
        curl_easy_pause(t_.easy(), CURLPAUSE_CONT);  // may deliver the held-back data right away
      }
      if (pos == buffer.size()) pump([&] { return pos < buffer.size(); });
    }
    if (pos < buffer.size()) {
      const std::size_t n = std::min(capacity, buffer.size() - pos);
      std::memcpy(out, buffer.data() + pos, n);
      pos += n;
      return {n, httperr::kNone};
    }
    return {0, t_.error_};
  }

  void cancel() override {
    t_.cancelled_ = true;
    if (multi_) curl_multi_wakeup(multi_);  // thread-safe: ends a curl_multi_poll in progress
  }

 private:
  bool fail(std::uint32_t error) {
    t_.error_ = error;
    return false;
  }

  template <typename Ready>
  void pump(Ready ready) {
    while (!ready()) {
      if (t_.cancelled_) {
        t_.error_ = httperr::kOperationCancelled;
        return;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
        if (msg->msg == CURLMSG_DONE) t_.finished(msg->data.result);
      if (t_.done_ || ready() || t_.paused_) return;
      int waitMs = 200;
      if (t_.timedOut(waitMs)) {
        t_.error_ = httperr::kTimeout;
        return;
      }
      curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
  }

  CurlTransfer t_;
  CURLM* multi_ = nullptr;
  bool added_ = false;
};

// The event loop of a session's asynchronous calls: one thread and one multi handle for all of
// them, so that a call waiting on a host costs its socket and nothing else.
class CurlLoop;

class CurlCall final : public HttpCall {
 public:
  CurlCall(std::shared_ptr<CurlLoop> loop, const HttpSessionConfig& config, const std::string& caFile,
           const HttpRequest& request, HttpAnswerHandler done)
      : loop_(std::move(loop)), t_(config, caFile, request, true), done_(std::move(done)) {}
  void cancel() override;

 private:
  friend class CurlLoop;
  const std::shared_ptr<CurlLoop> loop_;
  CurlTransfer t_;
  HttpAnswerHandler done_;  // taken by the loop when it hands the answer over
  bool added_ = false;
};

class CurlLoop {
 public:
  CurlLoop() : multi_(curl_multi_init()) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (multi_ && epoll_ >= 0 && wakeFd_ >= 0) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = wakeFd_;
      usable_ = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event) == 0;
      curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlLoop::onSocket);
      curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
      curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlLoop::onTimer);
      curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
  }
  ~CurlLoop() {
    if (multi_) curl_multi_cleanup(multi_);
    if (epoll_ >= 0) ::close(epoll_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }
  CurlLoop(const CurlLoop&) = delete;
  CurlLoop& operator=(const CurlLoop&) = delete;

  // Hands a call to the loop thread, starting the thread with the first call. False when the
  // loop has stopped or cannot run.
  bool add(std::shared_ptr<CurlCall> call) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_ || !usable_) return false;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    incoming_.push_back(std::move(call));
    wake();
    return true;
  }

  // Makes the loop look at its calls again (a new call, a cancellation, the end). Any thread.
  void wake() {
    woken_ = true;
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }

  // Ends the loop: the calls still in flight are handed over as cancelled, then the thread is
  // joined. From the session's owner, never from a handler.
  void stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      wake();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  // libcurl tells which sockets to watch for what; only sockets with events are handed back to
  // it, so the cost of a turn does not grow with the calls that are waiting.
  static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    auto* self = static_cast<CurlLoop*>(user);
    if (what == CURL_POLL_REMOVE) {
      ::epoll_ctl(self->epoll_, EPOLL_CTL_DEL, socket, nullptr);
      return 0;
    }
    epoll_event event{};
    event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    event.data.fd = socket;
    if (::epoll_ctl(self->epoll_, EPOLL_CTL_MOD, socket, &event) != 0)
      ::epoll_ctl(self->epoll_, EPOLL_CTL_ADD, socket, &event);
    return 0;
  }

  static int onTimer(CURLM*, long timeoutMs, void* user) {
    auto* self = static_cast<CurlLoop*>(user);
    self->timerAt_ = timeoutMs < 0 ? 0 : nowMs() + static_cast<std::uint64_t>(timeoutMs);
    self->timerSet_ = timeoutMs >= 0;
    return 0;
  }

  void run() {
    std::map<CURL*, std::shared_ptr<CurlCall>> active;
    std::uint64_t checkAt = 0;  // when a call's time limit may next run out
    std::vector<epoll_event> events(256);
    for (;;) {
      std::vector<std::shared_ptr<CurlCall>> incoming;
      bool stopping = false;
      {
        std::lock_guard<std::mutex> guard(lock_);
        incoming.swap(incoming_);
        stopping = stopping_;
      }
      for (std::shared_ptr<CurlCall>& call : incoming) {
        CURL* easy = call->t_.easy();
        if (!easy) {
          finish(*call, httperr::kOutOfHandles);
          continue;
        }
        call->t_.configure();
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
          finish(*call, httperr::kInternalError);
          continue;
        }
        call->added_ = true;
        active.emplace(easy, std::move(call));
      }
      if (stopping) {
        for (auto& [easy, call] : active) finish(*call, httperr::kOperationCancelled);
        return;
      }

      // Cancelled calls and waits beyond their limit: looked at when woken or when a limit may
      // have run out, not at every turn.
      if (woken_.exchange(false) || nowMs() >= checkAt) {
        int waitMs = 60000;
        for (auto it = active.begin(); it != active.end();) {
          CurlTransfer& t = it->second->t_;
          std::uint32_t error = httperr::kNone;
          if (t.cancelled_) error = httperr::kOperationCancelled;
          else if (t.timedOut(waitMs)) error = httperr::kTimeout;
          if (error == httperr::kNone) {
            ++it;
            continue;
          }
          const std::shared_ptr<CurlCall> call = std::move(it->second);
          it = active.erase(it);
          finish(*call, error);
        }
        // Progress only moves a limit later; a call that starts a wait anew is looked at then.
        checkAt = nowMs() + static_cast<std::uint64_t>(std::min(waitMs, 250));
      }

      const std::uint64_t now = nowMs();
      std::uint64_t wakeAt = checkAt;
      if (timerSet_) wakeAt = std::min(wakeAt, timerAt_);
      const int waitMs = wakeAt > now ? static_cast<int>(std::min<std::uint64_t>(wakeAt - now, 60000)) : 0;
      const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMs);
      int running = 0;
      for (int i = 0; i < ready; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == wakeFd_) {
          std::uint64_t count = 0;
          [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
          continue;
        }
        const std::uint32_t got = events[static_cast<std::size_t>(i)].events;
        int mask = 0;
        if (got & EPOLLIN) mask |= CURL_CSELECT_IN;
        if (got & EPOLLOUT) mask |= CURL_CSELECT_OUT;
        if (got & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_ERR;
        curl_multi_socket_action(multi_, fd, mask, &running);
      }
      if (timerSet_ && nowMs() >= timerAt_) {
        timerSet_ = false;
        curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        const auto found = active.find(msg->easy_handle);
        if (found == active.end()) continue;
        CurlTransfer& t = found->second->t_;
        t.finished(msg->data.result);
        const std::shared_ptr<CurlCall> call = std::move(found->second);
        active.erase(found);
        finish(*call, t.error_);
      }
    }
  }

  // Takes the call off the multi handle and hands its answer over (no lock held).
  void finish(CurlCall& call, std::uint32_t error) {
    if (call.added_) curl_multi_remove_handle(multi_, call.t_.easy());
    call.added_ = false;
    HttpAnswerHandler done = std::move(call.done_);
    call.done_ = nullptr;
    if (done) done(call.t_.answer(error));
  }

  CURLM* const multi_;
  int epoll_ = -1;
  int wakeFd_ = -1;
  bool usable_ = false;
  std::atomic<bool> woken_{false};
  // libcurl's next timeout, set by onTimer on the loop thread.
  bool timerSet_ = false;
  std::uint64_t timerAt_ = 0;
  std::mutex lock_;  // guards incoming_, stopping_ and the start of thread_
  std::vector<std::shared_ptr<CurlCall>> incoming_;
  bool stopping_ = false;
  std::thread thread_;
};

void CurlCall::cancel() {
  t_.cancelled_ = true;
  loop_->wake();
}

class CurlSession final : public HttpSession {
 public:
  explicit CurlSession(HttpSessionConfig config)
      : config_(std::move(config)), caFile_(certificateFile()), loop_(std::make_shared<CurlLoop>()) {}
  ~CurlSession() override { loop_->stop(); }

  std::unique_ptr<HttpExchange> open(const HttpRequest& request) override {
    return std::make_unique<CurlExchange>(config_, caFile_, request);
  }

  std::shared_ptr<HttpCall> start(const HttpRequest& request, HttpAnswerHandler done) override {
    auto call = std::make_shared<CurlCall>(loop_, config_, caFile_, request, std::move(done));
    if (!loop_->add(call)) return nullptr;
    return call;
  }

 private:
  // The trusted certificates: the system's bundle, or the file SSL_CERT_FILE names, as with
  // every program built on OpenSSL's default paths.
  static std::string certificateFile() {
    const char* file = std::getenv("SSL_CERT_FILE");
    return file != nullptr ? std::string(file) : std::string();
  }

  const HttpSessionConfig config_;
  const std::string caFile_;
  const std::shared_ptr<CurlLoop> loop_;  // shared with the calls, which may outlive the session
};

}  // namespace

std::unique_ptr<HttpSession> openHttpSession(const HttpSessionConfig& config) {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return nullptr;
  return std::make_unique<CurlSession>(config);
}

}  // namespace ixo::net
