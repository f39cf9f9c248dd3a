// The HTTP seam on WinHTTP. Failures are WinHTTP's own error numbers.
//
// The session runs in WinHTTP's asynchronous mode. A blocking exchange waits for each
// completion on a condition variable: that is what lets cancel() release a waiting caller at
// once on every WinHTTP (closing a request handle does not always interrupt a synchronous call
// that is blocked in the network; Wine's WinHTTP keeps waiting until the time limit). An
// asynchronous call is driven from its status callback alone, send to the body's end, so no
// thread waits for it.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "net/http.h"

namespace ixo::net {
namespace {

std::wstring wide(std::string_view utf8) {
  const std::u16string w = utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string narrow(const std::wstring& w) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// The header lines of a block of "Name: value\r\n" lines, without their line ends.
std::vector<std::string_view> headerLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Some WinHTTP implementations (Wine's) report a socket error where Windows reports its own
// number; the seam promises WinHTTP's numbers.
std::uint32_t winHttpError(DWORD err) {
  switch (err) {
    case WSAETIMEDOUT: return httperr::kTimeout;
    case WSAECONNREFUSED: return httperr::kCannotConnect;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN: return httperr::kConnectionError;
    case 0: return httperr::kInternalError;
    default: return static_cast<std::uint32_t>(err);
  }
}

// What WinHTTP's completion callback shares with the waiting caller. Referenced by the exchange
// and by the open request handle; WinHTTP may still write into `buffer` and read `body` until
// the handle has finished closing, which is why they live here and not in the caller's frames.
struct Completion {
  std::mutex mutex;  // guards done, failed, error, bytes and cancelled
  std::condition_variable cv;
  bool done = false;
  bool failed = false;
  bool cancelled = false;
  DWORD error = 0;
  DWORD bytes = 0;
  std::vector<char> buffer;
  std::string body;
  std::atomic<int> refs{1};

  void release() {
    if (refs.fetch_sub(1) == 1) delete this;
  }

  void finish(bool ok, DWORD err, DWORD count) {
    std::lock_guard lock(mutex);
    done = true;
    failed = !ok;
    error = err;
    bytes = count;
    cv.notify_all();
  }
};

void CALLBACK onWinHttpStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* c = reinterpret_cast<Completion*>(context);
  if (!c) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      c->finish(true, 0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      c->finish(true, 0, *static_cast<DWORD*>(info));
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      c->finish(true, 0, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      c->finish(false, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      c->release();  // the request handle's reference
      break;
    default:
      break;
  }
}

// The session handle, closed when the session and the last of its exchanges are gone (an
// exchange may outlive the session object that opened it).
struct SessionHandle {
  explicit SessionHandle(HINTERNET h) : handle(h) {}
  ~SessionHandle() { WinHttpCloseHandle(handle); }
  SessionHandle(const SessionHandle&) = delete;
  SessionHandle& operator=(const SessionHandle&) = delete;
  const HINTERNET handle;
};

// Connects and prepares a request handle with its callback and context, limits, redirects and
// headers. callbackSet tells whether the handle will report its closing to the callback.
bool openRequestHandles(const SessionHandle& session, const HttpRequest& request, DWORD receiveLimit,
                        DWORD_PTR context, WINHTTP_STATUS_CALLBACK callback, HINTERNET& connection,
                        HINTERNET& handle, bool& callbackSet) {
  callbackSet = false;
  connection = WinHttpConnect(session.handle, wide(request.url.host).c_str(), request.url.port, 0);
  if (!connection) return false;
  const std::wstring method = wide(request.method);
  const std::wstring path = wide(request.url.pathAndQuery);
  handle = WinHttpOpenRequest(connection, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                              WINHTTP_DEFAULT_ACCEPT_TYPES, request.url.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!handle) return false;
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return false;
  if (WinHttpSetStatusCallback(handle, callback, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK)
    return false;
  callbackSet = true;
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  if (request.redirects == RedirectPolicy::Always) policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  if (request.redirects == RedirectPolicy::Never) policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  // The wait for the answer's head is limited like every other receive.
  DWORD responseLimit = receiveLimit;
  WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit, sizeof responseLimit);
  for (std::string_view line : headerLines(request.headers)) {
    DWORD flags = WINHTTP_ADDREQ_FLAG_ADD;
    if (istartsWith(line, "user-agent:")) flags |= WINHTTP_ADDREQ_FLAG_REPLACE;  // replaces the session's
    const std::wstring w = wide(line);
    if (!WinHttpAddRequestHeaders(handle, w.c_str(), static_cast<DWORD>(w.size()), flags)) return false;
  }
  return true;
}

// A text header of the request handle (by level, or by name with WINHTTP_QUERY_CUSTOM).
std::optional<std::string> queryHeaderText(HINTERNET handle, DWORD level, const wchar_t* name) {
  const wchar_t* byName = name ? name : WINHTTP_HEADER_NAME_BY_INDEX;
  DWORD bytes = 0;
  WinHttpQueryHeaders(handle, level, byName, WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(handle, level, byName, value.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) return std::nullopt;
  value.resize(bytes / sizeof(wchar_t));
  return narrow(value);
}

class WinHttpExchange final : public HttpExchange {
 public:
  WinHttpExchange(std::shared_ptr<SessionHandle> session, const HttpRequest& request, DWORD receiveLimit)
      : session_(std::move(session)), request_(request), receiveLimit_(receiveLimit), completion_(new Completion) {
    completion_->body = request.body;
  }

  ~WinHttpExchange() override {
    {
      std::lock_guard lock(mutex_);
      closeHandles();
    }
    completion_->release();
  }

  bool send() override {
    HINTERNET req = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return fail(httperr::kOperationCancelled);
      if (!openRequest()) return fail(GetLastError());
      req = handle_;
    }
    const std::string& body = completion_->body;
    const DWORD size = static_cast<DWORD>(body.size());
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    begin();
    if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size,
                            reinterpret_cast<DWORD_PTR>(completion_)))
      return failLocked(GetLastError());
    if (!wait()) return false;
    begin();
    if (!WinHttpReceiveResponse(req, nullptr)) return failLocked(GetLastError());
    if (!wait()) return false;

    std::lock_guard lock(mutex_);
    if (cancelled_) return fail(httperr::kOperationCancelled);
    DWORD code = 0;
    DWORD len = sizeof code;
    if (!WinHttpQueryHeaders(handle_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &len, WINHTTP_NO_HEADER_INDEX)) {
      return fail(GetLastError());
    }
    status_ = static_cast<int>(code);
    reason_ = queryText(WINHTTP_QUERY_STATUS_TEXT, nullptr).value_or(std::string());
    return true;
  }

  std::uint32_t error() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }
  int status() const override { return status_; }
  std::string reason() const override { return reason_; }

  std::optional<std::string> header(std::string_view name) const override {
    std::lock_guard lock(mutex_);
    if (!handle_ || status_ == 0) return std::nullopt;
    return queryText(WINHTTP_QUERY_CUSTOM, wide(name).c_str());
  }

  ReadResult read(char* buffer, std::size_t capacity) override {
    HINTERNET req = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return {0, record(httperr::kOperationCancelled)};
      if (!handle_ || status_ == 0) return {0, record(httperr::kInternalError)};
      req = handle_;
    }
    // Wait until some of the body is there (or its end), then take no more than that: a read
    // of a fixed size would wait for the buffer to fill on some WinHTTP implementations.
    begin();
    if (!WinHttpQueryDataAvailable(req, nullptr)) return {0, recordLocked(GetLastError())};
    if (!wait()) return {0, error()};
    const DWORD available = completion_->bytes;
    if (available == 0) return {0, httperr::kNone};
    // No read is in flight here, so the shared buffer may be resized.
    std::vector<char>& shared = completion_->buffer;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>({capacity, available, 1u << 20}));
    if (shared.size() < want) shared.resize(want);
    begin();
    if (!WinHttpReadData(req, shared.data(), want, nullptr)) return {0, recordLocked(GetLastError())};
    if (!wait()) return {0, error()};
    const DWORD got = std::min(completion_->bytes, want);
    std::memcpy(buffer, shared.data(), got);
    return {got, httperr::kNone};
  }

  void cancel() override {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      cancelled_ = true;
      closeHandles();
    }
    std::lock_guard lock(completion_->mutex);
    completion_->cancelled = true;
    completion_->cv.notify_all();
  }

 private:
  bool openRequest() {
    bool callbackSet = false;
    const bool opened = openRequestHandles(*session_, request_, receiveLimit_, reinterpret_cast<DWORD_PTR>(completion_),
                                           onWinHttpStatus, connection_, handle_, callbackSet);
    if (callbackSet) completion_->refs.fetch_add(1);  // released by the handle-closing notification
    return opened;
  }

  void begin() {
    std::lock_guard lock(completion_->mutex);
    completion_->done = false;
  }

  // Waits for the pending operation's completion or for cancel().
  bool wait() {
    std::unique_lock lock(completion_->mutex);
    completion_->cv.wait(lock, [this] { return completion_->done || completion_->cancelled; });
    const bool cancelled = completion_->cancelled;
    const bool failed = completion_->failed;
    const DWORD err = completion_->error;
    lock.unlock();
    if (!cancelled && !failed) return true;
    std::lock_guard own(mutex_);
    return fail(err);
  }

  std::optional<std::string> queryText(DWORD level, const wchar_t* name) const {
    return queryHeaderText(handle_, level, name);
  }

  // Records a failure (mutex_ held); after cancel() every failure reads as the cancellation.
  bool fail(DWORD err) {
    record(err);
    return false;
  }
  bool failLocked(DWORD err) {
    std::lock_guard lock(mutex_);
    return fail(err);
  }
  std::uint32_t recordLocked(DWORD err) {
    std::lock_guard lock(mutex_);
    return record(err);
  }
  std::uint32_t record(DWORD err) {
    error_ = cancelled_ ? httperr::kOperationCancelled : winHttpError(err);
    return error_;
  }

  void closeHandles() {
    if (handle_) WinHttpCloseHandle(handle_);
    if (connection_) WinHttpCloseHandle(connection_);
    handle_ = nullptr;
    connection_ = nullptr;
  }

 private:
  const std::shared_ptr<SessionHandle> session_;
  const HttpRequest request_;
  const DWORD receiveLimit_;
  Completion* const completion_;
  // Guards the handles, cancelled_ and error_. Never held while waiting for a completion.
  mutable std::mutex mutex_;
  HINTERNET connection_ = nullptr;
  HINTERNET handle_ = nullptr;
  bool cancelled_ = false;
  std::uint32_t error_ = httperr::kNone;
  // Written by send() before the answer is handed out; read by the owner only.
  int status_ = 0;
  std::string reason_;
};

// The asynchronous calls of a session in flight, so that the session's end can cancel them and
// wait for their handlers.
struct CallRegistry {
  std::mutex mutex;
  std::condition_variable idle;
  std::set<HttpCall*> unfinished;  // their handler has not returned yet
  std::vector<std::weak_ptr<HttpCall>> calls;  // pruned as calls finish
};

// An asynchronous call. WinHTTP's status callback drives it: send, head, then "data available"
// and "read complete" in turn until the body ends. It keeps itself alive until its request
// handle has closed, since WinHTTP may still write into its buffer until then.
class WinHttpCall final : public HttpCall, public std::enable_shared_from_this<WinHttpCall> {
 public:
  WinHttpCall(std::shared_ptr<SessionHandle> session, std::shared_ptr<CallRegistry> registry,
              const HttpRequest& request, DWORD receiveLimit, HttpAnswerHandler done)
      : session_(std::move(session)), registry_(std::move(registry)), request_(request),
        receiveLimit_(receiveLimit), done_(std::move(done)) {}

  ~WinHttpCall() override {
    // Only a call whose handles never got the callback can still hold them here.
    if (handle_) WinHttpCloseHandle(handle_);
    if (connection_) WinHttpCloseHandle(connection_);
  }

  // Registers the call, opens the handles and sends; false with the error when that fails at
  // once. No lock is held across WinHTTP calls, which may call back on this thread.
  bool begin(DWORD& error) {
    {
      std::lock_guard lock(registry_->mutex);
      registry_->unfinished.insert(this);
      std::erase_if(registry_->calls, [](const std::weak_ptr<HttpCall>& c) { return c.expired(); });
      registry_->calls.push_back(weak_from_this());
    }
    HINTERNET connection = nullptr;
    HINTERNET handle = nullptr;
    bool callbackSet = false;
    const bool opened = openRequestHandles(*session_, request_, receiveLimit_, reinterpret_cast<DWORD_PTR>(this),
                                           &WinHttpCall::onStatus, connection, handle, callbackSet);
    error = opened ? 0 : GetLastError();
    {
      std::lock_guard lock(mutex_);
      if (callbackSet) self_ = shared_from_this();  // released by the handle-closing notification
      connection_ = connection;
      handle_ = handle;
    }
    if (!opened) return false;
    const DWORD size = static_cast<DWORD>(request_.body.size());
    void* data = request_.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request_.body.data());
    if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size,
                            reinterpret_cast<DWORD_PTR>(this))) {
      error = GetLastError();
      return false;
    }
    return true;
  }

  // Hands over a failure of begin() (on a thread-pool thread, never inside start()).
  void failToStart(DWORD error) { finish(winHttpError(error)); }

  // The call never started and its handler will not run.
  void abandon() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      done_ = nullptr;
    }
    std::lock_guard lock(registry_->mutex);
    registry_->unfinished.erase(this);
    if (registry_->unfinished.empty()) registry_->idle.notify_all();
  }

  void cancel() override { finish(httperr::kOperationCancelled); }

 private:
  static void CALLBACK onStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* self = reinterpret_cast<WinHttpCall*>(context);
    if (!self) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
      std::shared_ptr<WinHttpCall> last;
      {
        std::lock_guard lock(self->mutex_);
        last = std::move(self->self_);
      }
      return;  // `last` may free the call here, after its lock is released
    }
    self->step(handle, status, info, length);
  }

  void step(HINTERNET handle, DWORD status, LPVOID info, DWORD length) {
    bool ok = true;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        ok = WinHttpReceiveResponse(handle, nullptr);
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        if (!takeHead(handle)) return finish(httperr::kInvalidServerResponse);
        ok = WinHttpQueryDataAvailable(handle, nullptr);
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
        const DWORD available = *static_cast<DWORD*>(info);
        if (available == 0) return finish(httperr::kNone);
        // Only the one read in flight touches the buffer.
        const DWORD want = std::min<DWORD>(available, 1u << 20);
        if (buffer_.size() < want) buffer_.resize(want);
        ok = WinHttpReadData(handle, buffer_.data(), want, nullptr);
        break;
      }
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
        if (length == 0) return finish(httperr::kNone);
        {
          std::lock_guard lock(mutex_);
          answer_.body.append(buffer_.data(), std::min<std::size_t>(length, buffer_.size()));
        }
        ok = WinHttpQueryDataAvailable(handle, nullptr);
        break;
      }
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        return finish(winHttpError(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError));
      default:
        return;
    }
    if (!ok) finish(winHttpError(GetLastError()));
  }

  // Status, reason and every header line of the final answer.
  bool takeHead(HINTERNET handle) {
    DWORD code = 0;
    DWORD len = sizeof code;
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &len, WINHTTP_NO_HEADER_INDEX))
      return false;
    const std::string reason = queryHeaderText(handle, WINHTTP_QUERY_STATUS_TEXT, nullptr).value_or(std::string());
    const std::string raw = queryHeaderText(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr).value_or(std::string());
    std::vector<std::pair<std::string, std::string>> headers;
    const std::vector<std::string_view> lines = headerLines(raw);
    for (std::size_t i = 1; i < lines.size(); ++i) {  // the status line comes first
      const std::size_t colon = lines[i].find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = lines[i].substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      headers.emplace_back(std::string(lines[i].substr(0, colon)), std::string(value));
    }
    std::lock_guard lock(mutex_);
    answer_.status = static_cast<int>(code);
    answer_.reason = reason;
    answer_.headers = std::move(headers);
    headDone_ = true;
    return true;
  }

  // Ends the call once: closes its handles and hands the answer over on this thread. A failure
  // after the head only ends the body.
  void finish(std::uint32_t error) {
    HttpAnswerHandler done;
    HttpAnswer answer;
    HINTERNET handle = nullptr;
    HINTERNET connection = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      finished_ = true;
      if (error != httperr::kNone && !headDone_) {
        answer.error = error;
      } else {
        answer = std::move(answer_);
        answer.bodyError = error;
      }
      done = std::move(done_);
      std::swap(handle, handle_);
      std::swap(connection, connection_);
    }
    // Outside the lock: closing may call back on this thread.
    if (handle) WinHttpCloseHandle(handle);
    if (connection) WinHttpCloseHandle(connection);
    if (done) done(std::move(answer));
    std::lock_guard lock(registry_->mutex);
    registry_->unfinished.erase(this);
    if (registry_->unfinished.empty()) registry_->idle.notify_all();
  }

  const std::shared_ptr<SessionHandle> session_;
  const std::shared_ptr<CallRegistry> registry_;
  const HttpRequest request_;  // WinHTTP reads the body from here until the send completes
  const DWORD receiveLimit_;
  std::vector<char> buffer_;   // the read in flight
  std::mutex mutex_;           // guards everything below; never held across a WinHTTP call
  HINTERNET connection_ = nullptr;
  HINTERNET handle_ = nullptr;
  std::shared_ptr<WinHttpCall> self_;
  HttpAnswerHandler done_;
  HttpAnswer answer_;
  bool headDone_ = false;
  bool finished_ = false;
};

// Hands a call's failure to start over on a thread-pool thread: never inside start().
struct StartFailure {
  std::shared_ptr<WinHttpCall> call;
  DWORD error;
  static void CALLBACK deliver(PTP_CALLBACK_INSTANCE, void* context) {
    std::unique_ptr<StartFailure> failure(static_cast<StartFailure*>(context));
    failure->call->failToStart(failure->error);
  }
};

class WinHttpSession final : public HttpSession {
 public:
  WinHttpSession(HINTERNET session, int receiveMs)
      : session_(std::make_shared<SessionHandle>(session)), receiveMs_(receiveMs) {}

  std::unique_ptr<HttpExchange> open(const HttpRequest& request) override {
    return std::make_unique<WinHttpExchange>(session_, request, receiveLimit());
  }

  std::shared_ptr<HttpCall> start(const HttpRequest& request, HttpAnswerHandler done) override {
    auto call = std::make_shared<WinHttpCall>(session_, calls_, request, receiveLimit(), std::move(done));
    DWORD error = 0;
    if (call->begin(error)) return call;
    auto failure = std::make_unique<StartFailure>(StartFailure{call, error});
    if (!TrySubmitThreadpoolCallback(&StartFailure::deliver, failure.get(), nullptr)) {
      call->abandon();
      return nullptr;
    }
    failure.release();  // the pool thread owns it now
    return call;
  }

  // Cancels the calls in flight and waits for their handlers; the session handle itself closes
  // with the last exchange or call that holds it.
  ~WinHttpSession() override {
    std::vector<std::shared_ptr<HttpCall>> live;
    {
      std::lock_guard lock(calls_->mutex);
      for (const std::weak_ptr<HttpCall>& call : calls_->calls)
        if (std::shared_ptr<HttpCall> held = call.lock()) live.push_back(std::move(held));
    }
    for (const std::shared_ptr<HttpCall>& call : live) call->cancel();
    std::unique_lock lock(calls_->mutex);
    calls_->idle.wait(lock, [this] { return calls_->unfinished.empty(); });
  }

 private:
  DWORD receiveLimit() const { return receiveMs_ > 0 ? static_cast<DWORD>(receiveMs_) : INFINITE; }

  const std::shared_ptr<SessionHandle> session_;
  const int receiveMs_;
  const std::shared_ptr<CallRegistry> calls_ = std::make_shared<CallRegistry>();
};

HINTERNET openSession(const std::wstring& agent, DWORD access) {
  return WinHttpOpen(agent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

}  // namespace

std::unique_ptr<HttpSession> openHttpSession(const HttpSessionConfig& config) {
  const std::wstring agent = wide(config.userAgent);
  HINTERNET session = openSession(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY);
  if (!session) session = openSession(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
  if (!session) return nullptr;
  const HttpTimeouts& t = config.timeouts;
  WinHttpSetTimeouts(session, t.resolveMs, t.connectMs, t.sendMs, t.receiveMs);
  if (config.decompress) {
    DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof flags);
  }
  return std::make_unique<WinHttpSession>(session, t.receiveMs);
}

}  // namespace ixo::net
