// The stand-in WebView of the Wine tests. It records what the shell sets (settings, script,
// filter, background, handlers) and, after the first navigation, plays a scenario on the UI
// thread: requests for the application origin (UI files, a traversal, a foreign origin, page
// relay requests to the loopback server named by IXO_TEST_RELAY_TARGET), bridge messages from
// the application origin, a foreign one and a non-string one, navigations, new windows, keys,
// a browser download; every answer is read back (bodies through the shell's IStream, relay
// answers when the shell completes the deferral) and recorded. Then "exit" closes the shell.
// Every object the stand-in makes for an event is counted; the count at Close must be 0.
// In mode "player" the page instead loads a video and follows the test's signals (see
// loadVideo below); in mode "start" it only reads the start page and closes the shell.
#include "webview2_page_standin.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <vector>

using namespace ixo::webview2;

namespace {

// Obj raises this in its constructor and lowers it in its destructor when built with eventObject
// true. Settings, Profile, WebView and Controller pass false, so the number noted by
// Controller::Close covers just event arguments and what hangs on them: requests, headers, bodies,
// responses and deferrals. A number above 0 there means some reference to one of them is still
// held.
std::atomic<int> gLiveEventObjects{0};

// GetEnvironmentVariableW returns the length without the terminator when the value fits, and the
// needed size when it does not. A value of 1024 characters or more therefore reads as empty, just
// like an unset variable.
std::wstring variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n < 1024 ? std::wstring(value, n) : std::wstring();
}

// The -1 makes both calls include the terminator: "abc" gives n = 4, a string of size 3, and a
// second call whose fourth byte lands on the string's own terminator.
std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Strings handed out through COM getters are freed by the receiver with CoTaskMemFree, so they
// must come from CoTaskMemAlloc. A failed allocation returns null, which the getters of the
// argument classes turn into E_OUTOFMEMORY.
LPWSTR comCopy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// One COM object of the stand-in answering its interface chain's identifiers.
template <typename Interface>
class Obj : public Interface {
 public:
  // IUnknown is answered without being listed, so a class that passes {} answers to IUnknown
  // alone. A class whose interface the shell asks for by QueryInterface has to list every
  // identifier of the chain it wants to answer.
  Obj(std::initializer_list<GUID> iids, bool eventObject) : iids_(iids), eventObject_(eventObject) {
    if (eventObject_) ++gLiveEventObjects;
  }
  virtual ~Obj() {
    if (eventObject_) --gLiveEventObjects;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const GUID& g : iids_) known = known || IsEqualIID(iid, g);
    *object = known ? static_cast<Interface*>(this) : nullptr;
    if (!known) return E_NOINTERFACE;
    // The pointer handed out carries its own reference. On an unknown identifier the out pointer
    // has already been set to null, as COM requires.
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself. The
    // virtual destructor makes the delete reach the derived class.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // An object starts with one reference, which belongs to whoever called new. The out-parameter
  // getters pass that first reference straight to the caller without another AddRef.
  std::atomic<ULONG> refs_{1};
  std::vector<GUID> iids_;
  const bool eventObject_;
};

// ---- responses and requests ----

class Response final : public Obj<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* body, int status, std::wstring reason, std::wstring headers)
      : Obj({}, true), body_(body), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {
    // The response holds its own reference to the body, so the stream stays readable for describe
    // after the shell has released its pointer.
    if (body_) body_->AddRef();
  }
  ~Response() override {
    if (body_) body_->Release();
  }
  // "<status> <reason> | <headers> | <body>", the body read in small pieces, then checked again
  // after a seek back; "stream-refs" counts the references left besides this response's.
  std::string describe() const {
    std::string body;
    char piece[7];
    ULONG n = 0;
    // The "n > 0" half keeps a last short piece that arrives with S_FALSE. A body of 10 bytes is
    // read as 7 and 3 and stops at the short piece; one of 14 is read as 7 and 7, and needs a
    // third read returning 0 bytes to end.
    while (body_->Read(piece, sizeof piece, &n) == S_OK || n > 0) {
      body.append(piece, n);
      if (n < sizeof piece) break;
    }
    STATSTG stat{};
    body_->Stat(&stat, STATFLAG_NONAME);
    LARGE_INTEGER back{};
    // A position before the start of the stream must be refused with exactly
    // STG_E_INVALIDFUNCTION. Another result shows up in the record as "seek-wrong" instead of
    // "seek-checked".
    back.QuadPart = -1;
    const bool negativeRefused = body_->Seek(back, STREAM_SEEK_SET, nullptr) == static_cast<HRESULT>(STG_E_INVALIDFUNCTION);
    // AddRef returns the new count, so 2 is taken off: this temporary reference and the one held
    // since the constructor. If the response is the sole holder, AddRef returns 2 and the line
    // says 0; one further holder makes it 3 - 2 = 1.
    const ULONG others = body_->AddRef() - 2;
    body_->Release();
    std::string line = std::to_string(status_) + " " + utf8(reason_.c_str()) + " | " + utf8(headers_.c_str()) +
                       " | " + body;
    line += " | size=" + std::to_string(stat.cbSize.QuadPart) + (stat.type == STGTY_STREAM ? " stream" : " ?") +
            (negativeRefused ? " seek-checked" : " seek-wrong") + " stream-refs=" + std::to_string(others);
    return line;
  }

 private:
  IStream* body_;
  int status_;
  std::wstring reason_, headers_;
};

// Walks its own copy of the headers, so it stays valid after the Headers object that made it is
// released. It stands on the first header from the start; MoveNext is needed only to reach the
// second.
class HeaderIterator final : public Obj<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> headers)
      : Obj({}, true), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the last header, or with no headers at all, the two out pointers are left untouched, so
    // the caller must check the result before using them.
    if (at_ >= headers_.size()) return E_INVALIDARG;
    *name = comCopy(headers_[at_].first);
    *value = comCopy(headers_[at_].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) override {
    // The position stops at the end and never runs past it. With two headers the first call
    // reports TRUE and the second FALSE; further calls keep reporting FALSE.
    if (at_ < headers_.size()) ++at_;
    *hasNext = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::size_t at_ = 0;
};

class Headers final : public Obj<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit Headers(std::vector<std::pair<std::wstring, std::wstring>> headers) : Obj({}, true), headers_(headers) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** it) override {
    *it = new HeaderIterator(headers_);
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// The request body: a plain read-once stream (only Read is used).
class BodyStream final : public Obj<IStream> {
 public:
  explicit BodyStream(std::string data) : Obj({IID_IStream, IID_ISequentialStream}, true), data_(std::move(data)) {}
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    // Copies what is left, at most count bytes, and returns S_FALSE when that is fewer than asked.
    // With 7 bytes left, a read of 16 gives 7 and S_FALSE; a read of exactly 7 gives S_OK, and the
    // end shows only on the next read, as 0 bytes with S_FALSE.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(count, data_.size() - at_));
    std::memcpy(buffer, data_.data() + at_, n);
    at_ += n;
    if (read) *read = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string data_;
  std::size_t at_ = 0;
};

class Request final : public Obj<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, std::vector<std::pair<std::wstring, std::wstring>> headers,
          std::string body)
      : Obj({}, true), uri_(std::move(uri)), method_(std::move(method)), headers_(std::move(headers)),
        body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = comCopy(uri_)) ? S_OK : E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return (*method = comCopy(method_)) ? S_OK : E_OUTOFMEMORY;
  }
  // A request without a body hands out a null stream with S_OK, so the shell must test the pointer
  // as well as the result. Otherwise each call makes a fresh stream that starts at the first byte.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = body_.empty() ? nullptr : new BodyStream(body_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new Headers(headers_);
    return S_OK;
  }

 private:
  std::wstring uri_, method_;
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::string body_;
};

// Deferral and ResourceArgs refer to each other: GetDeferral creates a Deferral, and Deferral
// calls back into the arguments. The forward declaration allows this, and Deferral's bodies stand
// below ResourceArgs, where that type is complete.
class ResourceArgs;
class Deferral final : public Obj<ICoreWebView2Deferral> {
 public:
  Deferral(ResourceArgs* args, std::string label);
  ~Deferral() override;
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  ResourceArgs* args_;
  std::string label_;
};

// Counts completed deferrals. waitForAnswers treats the first one as the sign that the relay
// request has been answered.
int gRelayAnswers = 0;

class ResourceArgs final : public Obj<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // Takes over the creator's reference to the request rather than adding one, so the caller must
  // not release it; the destructor does.
  ResourceArgs(std::string label, Request* request) : Obj({}, true), label_(std::move(label)), request_(request) {}
  ~ResourceArgs() override {
    request_->Release();
    if (response_) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // The new response gains its reference before the old one loses its own, so setting the same
    // response twice cannot destroy it in between.
    if (response) response->AddRef();
    if (response_) response_->Release();
    response_ = static_cast<Response*>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // From here on requestResource leaves the recording to Deferral::Complete. The flag is not
    // cleared again, so one request is noted by one of the two paths and not by both.
    deferred_ = true;
    *deferral = new Deferral(this, label_);
    return S_OK;
  }
  bool deferred() const { return deferred_; }
  std::string answer() const { return response_ ? response_->describe() : std::string("none"); }

 private:
  std::string label_;
  Request* request_;
  Response* response_ = nullptr;
  bool deferred_ = false;
};

Deferral::Deferral(ResourceArgs* args, std::string label) : Obj({}, true), args_(args), label_(std::move(label)) {
  // requestResource gives up its reference as soon as the handler returns. This one keeps the
  // arguments, and through them the request and the response, alive until the shell releases the
  // deferral.
  args_->AddRef();
}
Deferral::~Deferral() { args_->Release(); }
// The response must have been put before this call, or the record says "none". Completing does not
// free anything: the arguments go when the last reference to the deferral does.
HRESULT Deferral::Complete() {
  note("deferred %s: %s", label_.c_str(), args_->answer().c_str());
  ++gRelayAnswers;
  return S_OK;
}

class MessageArgs final : public Obj<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text, bool isString)
      : Obj({}, true), source_(std::move(source)), text_(std::move(text)), isString_(isString) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return (*source = comCopy(source_)) ? S_OK : E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    // A message that is not a string has no text to give: the out pointer is null and the call
    // fails, so the shell has to look at the result before it compares the text.
    if (!isString_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    return (*text = comCopy(text_)) ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::wstring source_, text_;
  bool isString_;
};

class NavigationArgs final : public Obj<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : Obj({}, true), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = comCopy(uri_)) ? S_OK : E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  // WebView::navigation reads this after the handler has returned. It stays FALSE when the shell
  // never calls put_Cancel, so cancel=0 covers both "allowed" and "not touched".
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
};

class NewWindowArgs final : public Obj<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : Obj({}, true), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = comCopy(uri_)) ? S_OK : E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  std::wstring uri_;
};

class KeyArgs final : public Obj<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  // wasDown true marks the event as an auto-repeat of a key that is already held. The scenario
  // uses it to see whether holding a key triggers its action again.
  KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool wasDown) : Obj({}, true), kind_(kind), key_(key) {
    status_.WasKeyDown = wasDown;
    status_.RepeatCount = 1;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_{};
};

class DownloadArgs final : public Obj<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadArgs() : Obj({}, true) {}
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  BOOL cancel_ = FALSE;
};

// ---- settings, profile, WebView, controller ----

class Settings final : public Obj<ICoreWebView2Settings6> {
 public:
  // Settings2 is not in the list, so asking for it gives E_NOINTERFACE while 3 to 6 succeed. The
  // object keeps no values: each setter only writes a line, and get_Settings makes a new object on
  // every call.
  Settings()
      : Obj({IID_ICoreWebView2Settings, IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4,
             IID_ICoreWebView2Settings5, IID_ICoreWebView2Settings6},
            false) {}
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return set("statusbar", on); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set("devtools", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override { return set("contextmenus", on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return set("zoom", on); }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL on) override { return set("errorpage", on); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override { return set("browserkeys", on); }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL on) override { return set("passwords", on); }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL on) override { return set("autofill", on); }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override { return set("pinchzoom", on); }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL on) override { return set("swipe", on); }

 private:
  static HRESULT set(const char* name, BOOL on) {
    note("setting %s=%d", name, on ? 1 : 0);
    return S_OK;
  }
};

class Profile final : public Obj<ICoreWebView2Profile2> {
 public:
  Profile() : Obj({IID_ICoreWebView2Profile2}, false) {}
  HRESULT STDMETHODCALLTYPE ClearBrowsingData(int kinds, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    note("clear browsing data 0x%x", kinds);
    // The completion runs inside the call, before ClearBrowsingData returns to the shell, and the
    // handler's own result becomes the result of the call.
    return handler->Invoke(S_OK);
  }
};

template <typename Handler>
struct Registered {
  Handler* handler = nullptr;
  // Meant for one registration per event: there is one slot, and the token is always 1. The
  // reference taken here is the one that drop gives back.
  void set(Handler* h, const char* name, EventRegistrationToken* token) {
    h->AddRef();
    handler = h;
    token->value = 1;
    note("handler %s", name);
  }
  // The count the handler's Release returns once the WebView lets go: 0 when the shell kept none.
  void drop(const char* name) {
    if (!handler) return;
    // The release happens while the line is being formatted, so the handler may be destroyed by
    // then. Clearing the pointer afterwards makes a second drop do nothing.
    note("released %s: %lu", name, handler->Release());
    handler = nullptr;
  }
};

class WebView final : public Obj<ICoreWebView2_13> {
 public:
  explicit WebView(HWND parent) : Obj({IID_ICoreWebView2, IID_ICoreWebView2_4, IID_ICoreWebView2_13}, false), parent_(parent) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    navigation_.set(h, "NavigationStarting", t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // The script text itself is not recorded, only its size and some findings. placeholders=1
    // means at least one of the three markers is still in the text, so it was not filled in. The
    // completion handler is not called; only its presence is noted.
    const std::string text = utf8(script);
    note("script bytes=%zu host=%d version=%d placeholders=%d handler=%d", text.size(),
         text.find("app.ixotv.invalid") != std::string::npos, text.find("1.1.83") != std::string::npos,
         text.find("__HOST__") != std::string::npos || text.find("__VERSION__") != std::string::npos ||
             text.find("__MAJ__") != std::string::npos,
         handler != nullptr);
    return S_OK;
  }
  // This is how the shell's events reach the page. Besides the record, each one feeds the
  // scenarios: events_ ends the wait in waitForAnswers, sawTracks_ triggers the "stats" request,
  // and the kept texts let eventsWith steer the media steps.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    const std::string text = utf8(json);
    note("event %s", text.c_str());
    ++events_;
    if (text.find("\"ev\":\"tracks\"") != std::string::npos) sawTracks_ = true;
    eventTexts_.push_back(text);
    return S_OK;
  }
  // True once after the first "tracks" event.
  bool takeFirstTracks() {
    // sawTracks_ stays true once set, so askedStats_ is what limits this to a single true answer,
    // even when a later load brings "tracks" events again.
    const bool first = sawTracks_ && !askedStats_;
    if (first) askedStats_ = true;
    return first;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    message_.set(h, "WebMessageReceived", t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    newWindow_.set(h, "NewWindowRequested", t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* h,
                                                                 EventRegistrationToken* t) override {
    fullscreen_.set(h, "ContainsFullScreenElementChanged", t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
    *contains = fullscreenElement_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    resource_.set(h, "WebResourceRequested", t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    note("filter %s context=%d", utf8(uri).c_str(), context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    download_.set(h, "DownloadStarting", t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override {
    *profile = new Profile;
    return S_OK;
  }

  // After this the slots are null, and the step methods below call their handler without a check.
  // No step may run once the controller is closed, nor before the shell has registered the
  // handlers.
  void dropHandlers() {
    resource_.drop("WebResourceRequested");
    message_.drop("WebMessageReceived");
    navigation_.drop("NavigationStarting");
    newWindow_.drop("NewWindowRequested");
    fullscreen_.drop("ContainsFullScreenElementChanged");
    download_.drop("DownloadStarting");
  }

  // The scenario's steps (UI thread, from a thread timer).
  void requestResource(const char* label, const std::wstring& uri, const std::wstring& method = L"GET",
                       std::vector<std::pair<std::wstring, std::wstring>> headers = {}, std::string body = {}) {
    auto* args = new ResourceArgs(label, new Request(uri, method, std::move(headers), std::move(body)));
    resource_.handler->Invoke(this, args);
    // Without a deferral the shell has answered by the time Invoke returns, so the answer can be
    // read now. With one, the response may still be missing here and Complete records it later.
    if (!args->deferred()) note("resource %s: %s", label, args->answer().c_str());
    args->Release();
  }
  void message(const std::wstring& source, const std::wstring& text, bool isString = true) {
    auto* args = new MessageArgs(source, text, isString);
    message_.handler->Invoke(this, args);
    args->Release();
  }
  void navigation(const std::wstring& uri) {
    auto* args = new NavigationArgs(uri);
    navigation_.handler->Invoke(this, args);
    note("navigation %s cancel=%d", utf8(uri.c_str()).c_str(), args->cancel_);
    args->Release();
  }
  void newWindow(const std::wstring& uri) {
    auto* args = new NewWindowArgs(uri);
    newWindow_.handler->Invoke(this, args);
    note("new window %s handled=%d", utf8(uri.c_str()).c_str(), args->handled_);
    args->Release();
  }
  void fullscreenElement(BOOL contains) {
    // The state is set before the event is raised because the event carries no arguments: a
    // handler can learn the new state only by asking get_ContainsFullScreenElement.
    fullscreenElement_ = contains;
    fullscreen_.handler->Invoke(this, nullptr);
    // The window style is read right after the handler returns, so caption=0 shows that the shell
    // had taken the caption off by then, and caption=1 that it was there.
    note("fullscreen element %d caption=%d", contains, (GetWindowLongW(parent_, GWL_STYLE) & WS_CAPTION) != 0);
  }
  void download() {
    auto* args = new DownloadArgs;
    download_.handler->Invoke(this, args);
    note("download cancel=%d", args->cancel_);
    args->Release();
  }
  HWND parent() const { return parent_; }
  int events() const { return events_; }
  // How many events so far hold that text.
  int eventsWith(const char* part) const {
    // Counts events, not occurrences within one, over everything received since the start. Nothing
    // is ever removed, so a step that waits for a repeated state has to compare with an earlier
    // count.
    int n = 0;
    for (const std::string& text : eventTexts_) n += text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  HWND parent_;
  Registered<ICoreWebView2WebResourceRequestedEventHandler> resource_;
  Registered<ICoreWebView2WebMessageReceivedEventHandler> message_;
  Registered<ICoreWebView2NavigationStartingEventHandler> navigation_;
  Registered<ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
  Registered<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_;
  Registered<ICoreWebView2DownloadStartingEventHandler> download_;
  BOOL fullscreenElement_ = FALSE;
  int events_ = 0;
  bool sawTracks_ = false;
  bool askedStats_ = false;
  std::vector<std::string> eventTexts_;
  bool navigated_ = false;
};

class Controller final : public Obj<ICoreWebView2Controller2> {
 public:
  explicit Controller(HWND parent)
      : Obj({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}, false), webView_(new WebView(parent)) {}
  // Gives back the reference from creating the WebView. The shell may hold others from
  // get_CoreWebView2, so the WebView can outlive its controller.
  ~Controller() override { webView_->Release(); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    note("focus reason=%d", reason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override {
    keys_.set(h, "AcceleratorKeyPressed", t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    // The flag tells followTheTest to stop. The handlers are dropped before the count is noted, so
    // that event objects which only a handler kept alive are gone by then.
    closed_ = true;
    webView_->dropHandlers();
    keys_.drop("AcceleratorKeyPressed");
    note("closed live-event-objects=%d", gLiveEventObjects.load());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
    webView_->AddRef();
    *webView = webView_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    note("background %d,%d,%d,%d", c.A, c.R, c.G, c.B);
    return S_OK;
  }
  void key(const char* label, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool wasDown) {
    auto* args = new KeyArgs(kind, key, wasDown);
    keys_.handler->Invoke(this, args);
    note("key %s handled=%d caption=%d", label, args->handled_,
         (GetWindowLongW(webView_->parent(), GWL_STYLE) & WS_CAPTION) != 0);
    args->Release();
  }
  WebView* webView() const { return webView_; }
  bool closed() const { return closed_; }
  RECT bounds_{};

 private:
  WebView* webView_;
  Registered<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
  bool closed_ = false;
};

// ---- the scenario ----

Controller* gController = nullptr;  // the stand-in's own reference while the scenario runs
// Timer ticks spent waiting, used by waitForAnswers and playMediaScenario. It is not reset between
// steps, so the limit of 400 covers a whole run.
int gTicks = 0;

const wchar_t kOrigin[] = L"https://app.ixotv.invalid/";

// Letters, digits and - _ . ~ pass through; the rest becomes a percent sign and two hex digits, so
// ":" turns into "%3A". The buffer holds three characters and the terminator, so the characters to
// escape must not lie above 0xFF.
std::wstring encoded(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (iswalnum(c) || c == L'-' || c == L'_' || c == L'.' || c == L'~') {
      out += c;
    } else {
      wchar_t hex[4];
      swprintf(hex, 4, L"%%%02X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

void CALLBACK waitForAnswers(HWND, UINT, UINT_PTR id, DWORD) {
  WebView& view = *gController->webView();
  const bool done = gRelayAnswers >= 1 && view.events() >= 1;
  // At 25 ms a tick, 400 ticks give up after about 10 s. The counter is not raised on the tick
  // that finds both answers: if that is the third tick, the record says ticks=2. So ticks=400
  // always means the wait ran out.
  if (!done && ++gTicks < 400) return;
  // A timer without a window gets its identifier from the system, so the one passed to the
  // callback is the only way to stop it.
  KillTimer(nullptr, id);
  note("waited ticks=%d relay-answers=%d events=%d", gTicks, gRelayAnswers, view.events());
  view.message(kOrigin + std::wstring(L"index.html"), L"exit");
  // Released only after "exit" has been delivered, because the shell may close and release the
  // controller while it handles that message.
  gController->Release();
  gController = nullptr;
}

void CALLBACK playScenario(HWND, UINT, UINT_PTR id, DWORD) {
  // Timers repeat until they are killed. Doing it first makes this a single run, even if a step
  // below lets the thread process messages.
  KillTimer(nullptr, id);
  Controller& c = *gController;
  WebView& view = *c.webView();
  note("bounds %ld,%ld,%ld,%ld", c.bounds_.left, c.bounds_.top, c.bounds_.right, c.bounds_.bottom);
  const std::wstring origin = kOrigin;

  // The labels name the cases; nothing here judges the answers. Each one is only written to the
  // record, where the test can compare it.
  view.requestResource("start", origin);
  view.requestResource("index", origin + L"index.html?v=3");
  view.requestResource("traversal", origin + L"%2e%2e/secret.txt");
  view.requestResource("missing", origin + L"missing.js");
  view.requestResource("foreign", L"https://elsewhere.example/index.html");
  view.requestResource("refused", origin + L"__proxy?url=ftp%3A%2F%2F127.0.0.1%2Fx");
  const std::wstring target = variable(L"IXO_TEST_RELAY_TARGET");
  // The target is encoded so that any "?" or "&" of its own stays inside the url parameter, while
  // "t" remains a separate one. The request carries a method, a body and headers of several kinds,
  // so that what reaches the loopback server can be compared with what the page sent.
  view.requestResource("relay", origin + L"__proxy?url=" + encoded(target) + L"&t=5", L"POST",
                       {{L"Content-Type", L"application/json"},
                        {L"Cookie", L"session=secret"},
                        {L"X-User-Agent", L"TestAgent/2"},
                        {L"Sec-Fetch-Mode", L"cors"},
                        {L"Authorization", L"Bearer t"}},
                       "{\"a\":1}");

  view.message(L"https://elsewhere.example/", L"exit");       // foreign origin: ignored
  view.message(origin + L"index.html", L"exit", false);       // not a string: ignored
  view.message(origin + L"index.html", L"dlList");            // answered by a "downloads" event

  // No page is loaded by these steps: each raises NavigationStarting and records whether the shell
  // cancelled it.
  view.navigation(origin + L"index.html#top");
  view.navigation(L"about:blank");
  view.navigation(L"file:///C:/windows/win.ini");
  view.navigation(L"ixo-custom:thing");
  view.newWindow(L"about:blank");
  view.download();

  // The caption noted after each key tells whether full screen was switched. The repeat and the
  // release follow the first press to show whether they switch it again. Enter together with Alt
  // arrives as a system key, unlike plain Enter.
  c.key("f11", KEY_DOWN, VK_F11, false);
  c.key("f11-repeat", KEY_DOWN, VK_F11, true);
  c.key("f11-up", KEY_UP, VK_F11, false);
  c.key("enter", KEY_DOWN, VK_RETURN, false);
  c.key("alt-enter", SYSTEM_KEY_DOWN, VK_RETURN, false);
  c.key("alt-enter-repeat", SYSTEM_KEY_DOWN, VK_RETURN, true);
  view.fullscreenElement(TRUE);
  view.fullscreenElement(FALSE);

  // The callback returns here instead of waiting in a loop, so the UI thread goes on handling
  // messages while the relay answer and the "downloads" event are still to come.
  SetTimer(nullptr, 0, 25, waitForAnswers);
}

// IXO_TEST_WEBVIEW=start: the start page only: its file read back through the shell, then "exit".
void CALLBACK playStart(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  WebView& view = *gController->webView();
  view.requestResource("start", kOrigin + std::wstring(L"index.html"));
  view.message(kOrigin + std::wstring(L"index.html"), L"exit");
  gController->Release();
  gController = nullptr;
}

// IXO_TEST_WEBVIEW=player: the page loads the video named by IXO_TEST_VIDEO_URL ("film", from
// the start), asks for "stats" once the first "tracks" event came, then sends "stop" each time the test sets the event Local\IxoTestPageStop and
// loads again each time it sets Local\IxoTestPageLoad, until the shell closes the controller.
// The player's events reach the record through PostWebMessageAsJson.
void loadVideo(WebView& view) {
  // "|" separates the fields of the command, so the address is encoded: a "|" within it becomes
  // "%7C" and cannot split the field.
  view.message(kOrigin + std::wstring(L"index.html"), L"load|" + encoded(variable(L"IXO_TEST_VIDEO_URL")) + L"|film|0");
  note("page load");
}

bool isSet(const wchar_t* name) {
  const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
  // As long as the test has not created the event, opening it fails and this counts as not set.
  // Setting an auto-reset event twice between two polls is seen once.
  if (!event) return false;
  const bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;  // auto-reset: taken once
  CloseHandle(event);
  return set;
}

void CALLBACK followTheTest(HWND, UINT, UINT_PTR id, DWORD) {
  // Checked before anything else, because Close has dropped the handlers and a message sent after
  // it would have none to call. The scenario's own reference keeps the controller valid for this
  // check.
  if (gController->closed()) {
    KillTimer(nullptr, id);
    gController->Release();
    gController = nullptr;
    return;
  }
  WebView& view = *gController->webView();
  // Stop is looked at before load, so when the test has set both events by the same poll, the page
  // stops first and then loads again.
  if (isSet(L"Local\\IxoTestPageStop")) {
    view.message(kOrigin + std::wstring(L"index.html"), L"stop");
    note("page stop");
  }
  if (isSet(L"Local\\IxoTestPageLoad")) loadVideo(view);
  if (view.takeFirstTracks()) {
    view.message(kOrigin + std::wstring(L"index.html"), L"stats");
    note("page stats");
  }
}

void CALLBACK playVideo(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  loadVideo(*gController->webView());
  SetTimer(nullptr, 0, 50, followTheTest);
}

// Mode "media": the video of IXO_TEST_VIDEO_URL plays (the shell's player on the stand-in
// libVLC) and the system's media commands arrive at the main window, one step after the other
// once the page saw the last one's effect: WM_APPCOMMAND play/pause, then next, then the
// play/pause key while the page has the focus. Each step is noted; after the last, or after
// 10 s, "exit".
int gMediaStep = 0;
const char kPlaying[] = "\"buffering\":false,\"paused\":false";  // started, or playing again
int gPlayingBeforeKey = 0;  // "playing" states the page had seen when the key was pressed

void CALLBACK playMediaScenario(HWND, UINT, UINT_PTR id, DWORD) {
  Controller& c = *gController;
  WebView& view = *c.webView();
  const std::wstring page = kOrigin + std::wstring(L"index.html");
  // SendMessage returns only after the window has handled the command, so the noted answer is the
  // window's own. The command travels in the high word of the last parameter; the low word of 0
  // reports no keys held.
  const auto appCommand = [&](const char* label, int command) {
    const LRESULT answer = SendMessageW(view.parent(), WM_APPCOMMAND, reinterpret_cast<WPARAM>(view.parent()),
                                        MAKELPARAM(0, command));
    note("appcommand %s answer=%d", label, static_cast<int>(answer));
  };
  bool last = false;
  switch (gMediaStep) {
    case 0:
      loadVideo(view);
      view.message(page, L"nowPlaying|Film|Essais||1|0");
      ++gMediaStep;
      break;
    case 1:
      // Leaving the switch without advancing gMediaStep tries the same step again on the next
      // tick; the tick is still counted below.
      if (view.eventsWith(kPlaying) < 1) break;
      appCommand("play-pause", APPCOMMAND_MEDIA_PLAY_PAUSE);
      ++gMediaStep;
      break;
    case 2:
      if (view.eventsWith("\"paused\":true") < 1) break;
      appCommand("previous", APPCOMMAND_MEDIA_PREVIOUSTRACK);  // the page said there is none
      appCommand("next", APPCOMMAND_MEDIA_NEXTTRACK);
      appCommand("volume-up", APPCOMMAND_VOLUME_UP);           // the system's
      ++gMediaStep;
      break;
    case 3:
      if (view.eventsWith("\"ev\":\"media\"") < 1) break;
      // Taken before the key is sent, since the new state may be posted while the key is being
      // handled. If the page had seen 1 playing state by now, the last step waits for a second
      // one.
      gPlayingBeforeKey = view.eventsWith(kPlaying);
      c.key("media-play-pause", KEY_DOWN, VK_MEDIA_PLAY_PAUSE, false);
      c.key("media-play-pause-repeat", KEY_DOWN, VK_MEDIA_PLAY_PAUSE, true);
      ++gMediaStep;
      break;
    default:
      last = view.eventsWith(kPlaying) > gPlayingBeforeKey;
      break;
  }
  // The 400 ticks are shared by all steps. In the note below, steps=4 with fewer than 400 ticks is
  // a full run; ticks=400 means a wait ran out, and a lower step number tells which one.
  if (!last && ++gTicks < 400) return;
  KillTimer(nullptr, id);
  note("media steps=%d ticks=%d", gMediaStep, gTicks);
  view.message(page, L"exit");
  gController->Release();
  gController = nullptr;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  note("navigate %s", utf8(uri).c_str());
  // Later navigations are only noted. Starting the scenario twice would run two timers on the same
  // globals.
  if (navigated_) return S_OK;
  navigated_ = true;
  gController->AddRef();  // made below in makeStandInController; kept while the scenario runs
  // The scenario starts from a timer and not from within this call, so Navigate returns to the
  // shell first. The callbacks then run from this thread's message loop, which is why the shell
  // must navigate on its UI thread. A value that matches none of the names plays the full
  // scenario.
  const std::wstring mode = variable(L"IXO_TEST_WEBVIEW");
  if (mode == L"player") {
    SetTimer(nullptr, 0, 10, playVideo);
  } else if (mode == L"media") {
    SetTimer(nullptr, 0, 25, playMediaScenario);
  } else if (mode == L"start") {
    SetTimer(nullptr, 0, 10, playStart);
  } else {
    SetTimer(nullptr, 0, 10, playScenario);
  }
  return S_OK;
}

}  // namespace

void note(const char* format, ...) {
  char line[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  FILE* f = _wfopen(variable(L"IXO_TEST_WEBVIEW_RECORD").c_str(), L"ab");
  if (!f) return;
  std::fprintf(f, "%s\n", line);
  std::fclose(f);
}

ICoreWebView2WebResourceResponse* makeStandInResponse(IStream* body, int status, LPCWSTR reason, LPCWSTR headers) {
  // Null texts become empty ones, because a wstring must not be built from a null pointer. The
  // caller receives the first reference.
  return new Response(body, status, reason ? reason : L"", headers ? headers : L"");
}

ICoreWebView2Controller* makeStandInController(HWND parent, ICoreWebView2Environment*) {
  auto* controller = new Controller(parent);
  // Navigate takes its reference through this pointer, so it must be set before the shell
  // navigates. A later controller replaces an earlier one here.
  gController = controller;  // not a reference until the scenario starts
  return controller;
}
