// The HTTP seam on WinHTTP. Failures are WinHTTP's own error numbers.
//
// The session runs in WinHTTP's asynchronous mode and each call of the seam waits for its
// completion on a condition variable. That is what lets cancel() release a waiting caller at
// once on every WinHTTP: closing a request handle does not always interrupt a synchronous call
// that is blocked in the network (Wine's WinHTTP keeps waiting until the time limit).
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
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
  // Connects and prepares the request handle with its callback, limits, redirects and headers.
  bool openRequest() {
    connection_ = WinHttpConnect(session_->handle, wide(request_.url.host).c_str(), request_.url.port, 0);
    if (!connection_) return false;
    const std::wstring method = wide(request_.method);
    const std::wstring path = wide(request_.url.pathAndQuery);
    handle_ = WinHttpOpenRequest(connection_, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, request_.url.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!handle_) return false;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(completion_);
    if (!WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return false;
    if (WinHttpSetStatusCallback(handle_, onWinHttpStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return false;
    completion_->refs.fetch_add(1);  // released by the handle-closing notification
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    if (request_.redirects == RedirectPolicy::Always) policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    if (request_.redirects == RedirectPolicy::Never) policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // The wait for the answer's head is limited like every other receive.
    DWORD responseLimit = receiveLimit_;
    WinHttpSetOption(handle_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit, sizeof responseLimit);
    for (std::string_view line : headerLines(request_.headers)) {
      DWORD flags = WINHTTP_ADDREQ_FLAG_ADD;
      if (istartsWith(line, "user-agent:")) flags |= WINHTTP_ADDREQ_FLAG_REPLACE;  // replaces the session's
      const std::wstring w = wide(line);
      if (!WinHttpAddRequestHeaders(handle_, w.c_str(), static_cast<DWORD>(w.size()), flags)) return false;
    }
    return true;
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
    const wchar_t* byName = name ? name : WINHTTP_HEADER_NAME_BY_INDEX;
    DWORD bytes = 0;
    WinHttpQueryHeaders(handle_, level, byName, WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle_, level, byName, value.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    value.resize(bytes / sizeof(wchar_t));
    return narrow(value);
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

class WinHttpSession final : public HttpSession {
 public:
  WinHttpSession(HINTERNET session, int receiveMs)
      : session_(std::make_shared<SessionHandle>(session)), receiveMs_(receiveMs) {}

  std::unique_ptr<HttpExchange> open(const HttpRequest& request) override {
    return std::make_unique<WinHttpExchange>(session_, request,
                                             receiveMs_ > 0 ? static_cast<DWORD>(receiveMs_) : INFINITE);
  }

 private:
  const std::shared_ptr<SessionHandle> session_;
  const int receiveMs_;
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
