// libcurl backend of the HTTP seam. Each exchange drives its own multi handle so that the
// body can be read chunk by chunk, time limits apply to each wait for progress, and cancel()
// from another thread wakes a blocked wait at once.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

class CurlExchange final : public HttpExchange {
 public:
  CurlExchange(const HttpSessionConfig& config, const std::string& caFile, const HttpRequest& request)
      : config_(config), caFile_(caFile), request_(request), hopSecure_(request.url.secure) {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
  }

  ~CurlExchange() override {
    if (multi_ && easy_ && added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (headerList_) curl_slist_free_all(headerList_);
  }

  bool send() override {
    if (!easy_ || !multi_) return fail(httperr::kOutOfHandles);
    if (cancelled_) return fail(httperr::kOperationCancelled);
    configure();
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return fail(httperr::kInternalError);
    added_ = true;
    lastProgress_ = nowMs();
    pump([this] { return headComplete_; });
    // A failure after a complete head belongs to the body: read() hands over the bytes that
    // came before it, then reports it.
    if (error_ != httperr::kNone && !headComplete_) return false;
    if (!headComplete_) {
      // Finished without a final head (for example the connection closed after a redirect).
      if (status_ == 0) return fail(httperr::kConnectionError);
      headComplete_ = true;
    }
    return true;
  }

  std::uint32_t error() const override { return error_; }
  int status() const override { return static_cast<int>(status_); }
  std::string reason() const override { return reason_; }

  std::optional<std::string> header(std::string_view name) const override {
    for (const auto& [key, value] : headers_)
      if (iequals(key, name)) return value;
    return std::nullopt;
  }

  ReadResult read(char* out, std::size_t capacity) override {
    if (cancelled_) return {0, httperr::kOperationCancelled};
    // Bytes received before a failure are the caller's: they go out first, the error after.
    if (pos_ == buffer_.size() && !done_ && error_ == httperr::kNone) {
      buffer_.clear();
      pos_ = 0;
      if (paused_) {
        paused_ = false;
        lastProgress_ = nowMs();
        curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver the held-back data right away
      }
      if (pos_ == buffer_.size()) pump([this] { return pos_ < buffer_.size(); });
    }
    if (pos_ < buffer_.size()) {
      const std::size_t n = std::min(capacity, buffer_.size() - pos_);
      std::memcpy(out, buffer_.data() + pos_, n);
      pos_ += n;
      return {n, httperr::kNone};
    }
    return {0, error_};
  }

  void cancel() override {
    cancelled_ = true;
    if (multi_) curl_multi_wakeup(multi_);  // thread-safe: ends a curl_multi_poll in progress
  }

 private:
  bool fail(std::uint32_t error) {
    error_ = error;
    return false;
  }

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

    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlExchange::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlExchange::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlExchange::onConnected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  }

  // Called once the connection is up, right before the request goes out (again after a redirect).
  static int onConnected(void* user, char*, char*, int, int) {
    auto* self = static_cast<CurlExchange*>(user);
    self->connected_ = true;
    self->lastProgress_ = nowMs();
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<CurlExchange*>(user);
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
    auto* self = static_cast<CurlExchange*>(user);
    const std::size_t n = size * count;
    if (self->buffer_.size() - self->pos_ >= kMaxBuffered) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->headComplete_ = true;
    self->lastProgress_ = nowMs();
    self->buffer_.append(data, n);
    return n;
  }

  static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<CurlExchange*>(user);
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

  template <typename Ready>
  void pump(Ready ready) {
    while (!ready()) {
      if (cancelled_) {
        error_ = httperr::kOperationCancelled;
        return;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done_ = true;
          const CURLcode result = msg->data.result;
          // A body that ends cleanly before its announced length is a normal end, as with WinHTTP:
          // the caller compares what it got with Content-Length when that matters.
          const bool shortBody = result == CURLE_PARTIAL_FILE && headComplete_;
          const bool refusedRedirect = result == CURLE_WRITE_ERROR && refusedDowngrade_;
          if (result != CURLE_OK && !shortBody && !refusedRedirect)
            error_ = cancelled_ ? httperr::kOperationCancelled : mapCurlError(result);
        }
      }
      if (done_ || ready() || paused_) return;
      const int limit = currentLimitMs();
      int waitMs = 200;
      if (limit > 0) {
        const std::uint64_t idle = nowMs() - lastProgress_;
        if (idle >= static_cast<std::uint64_t>(limit)) {
          error_ = httperr::kTimeout;
          return;
        }
        waitMs = static_cast<int>(std::min<std::uint64_t>(200, static_cast<std::uint64_t>(limit) - idle));
      }
      curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
  }

  const HttpSessionConfig config_;
  const std::string caFile_;
  const HttpRequest request_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  bool added_ = false;
  std::atomic<bool> cancelled_{false};

  // Touched by the thread that calls send()/read() only (curl's callbacks run inside pump()).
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
  std::atomic<std::uint64_t> lastProgress_{0};
};

class CurlSession final : public HttpSession {
 public:
  explicit CurlSession(HttpSessionConfig config) : config_(std::move(config)), caFile_(certificateFile()) {}
  std::unique_ptr<HttpExchange> open(const HttpRequest& request) override {
    return std::make_unique<CurlExchange>(config_, caFile_, request);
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
};

}  // namespace

std::unique_ptr<HttpSession> openHttpSession(const HttpSessionConfig& config) {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return nullptr;
  return std::make_unique<CurlSession>(config);
}

}  // namespace ixo::net
