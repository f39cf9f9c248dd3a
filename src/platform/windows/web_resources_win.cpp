/*
 * Answers the page's WebResourceRequested events. onRequest reads the URI, has it routed and
 * passes it to serveFile, which answers before returning, or to relay, which may answer later.
 * Both go through respond, which turns a status, reason, header text and body into a response on
 * the event arguments. A late answer travels in a shared PendingRelay from the relay's completion
 * through postToUiThread to PendingRelay::complete, which sets the response before it completes
 * the deferral.
 */
#include "platform/windows/web_resources_win.h"

#include <memory>
#include <optional>

#include "common/log.h"
#include "platform/windows/com_win.h"
#include "platform/windows/mem_stream_win.h"
#include "platform/windows/wide_text_win.h"
#include "relay/ui_file_server.h"
#include "relay/web_relay.h"

namespace ixo::winhost {

using namespace webview2;

namespace {

constexpr ULONG kBodyChunk = 16384;

// Copies the method, headers and body out of the COM request, so the result keeps no pointer to
// it. A failing header or content call leaves that part empty or cut short; the request is still
// relayed.
RelayRequest relayRequestFrom(ICoreWebView2WebResourceRequest* request, const std::string& uri) {
  RelayRequest out;
  out.uri = uri;
  LPWSTR text = nullptr;
  HRESULT hr = request->get_Method(&text);
  out.method = takeString(hr, text);

  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers && SUCCEEDED(headers->GetIterator(it.put())) && it) {
    BOOL has = FALSE;
    while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
      LPWSTR name = nullptr, value = nullptr;
      if (SUCCEEDED(it->GetCurrentHeader(&name, &value))) {
        out.headers.push_back({takeString(S_OK, name), takeString(S_OK, value)});
      }
      BOOL next = FALSE;
      if (FAILED(it->MoveNext(&next)) || !next) break;
    }
  }

  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(content.put())) && content) {
    char chunk[kBodyChunk];
    // n is the count read in this round, and zero ends the loop because a stream may report its
    // end with a success code. A 40000-byte body can arrive as 16384, 16384 and 7232 bytes.
    ULONG n = 0;
    while (SUCCEEDED(content->Read(chunk, kBodyChunk, &n)) && n > 0) out.body.append(chunk, n);
  }
  return out;
}

// A relayed request between its deferral and its answer. The references are released on the
// UI thread only; when the answer can no longer reach the UI thread (the window is gone while
// the process ends) they are left to the process's end.
struct PendingRelay {
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2WebResourceRequestedEventArgs* arguments = nullptr;
  ICoreWebView2Deferral* deferral = nullptr;

  void complete(RelayResponse answer) {
    HRESULT failure = S_OK;
    if (!respond(environment, arguments, answer.status, answer.reason.empty() ? "OK" : answer.reason,
                 answer.headers, std::move(answer.body), &failure)) {
      logMessage("relais : reponse impossible (0x%08lx)", static_cast<unsigned long>(failure));
    }
    // Also reached when respond failed, since WebView2 holds the request until the deferral
    // completes. The three releases balance the reference from GetDeferral and the two AddRef
    // calls in relay.
    deferral->Complete();
    deferral->Release();
    arguments->Release();
    environment->Release();
  }
};

}  // namespace

bool respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* arguments, int status,
             const std::string& reason, const std::string& headers, std::string body, HRESULT* failure) {
  const auto stream = ComPtr<IStream>::adopt(new MemStream(std::move(body)));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT hr = environment->CreateWebResourceResponse(stream.get(), status, wide(reason).c_str(),
                                                            wide(headers).c_str(), response.put());
  if (FAILED(hr) || !response) {
    // A success code without a response object is reported as E_POINTER, so failure never carries
    // S_OK next to a false result.
    if (failure) *failure = FAILED(hr) ? hr : E_POINTER;
    return false;
  }
  arguments->put_Response(response.get());
  return true;
}

WebResources::WebResources(ICoreWebView2Environment* environment, WebResourceSetup setup)
    : environment_(ComPtr<ICoreWebView2Environment>::share(environment)), setup_(std::move(setup)) {}

WebResources::~WebResources() = default;

void WebResources::onRequest(ICoreWebView2WebResourceRequestedEventArgs* arguments) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(arguments->get_Request(request.put())) || !request) return;
  LPWSTR text = nullptr;
  const HRESULT hr = request->get_Uri(&text);
  const std::string uri = takeString(hr, text);
  const UiRouting routing = routeUiRequest(uri, setup_.originPrefix);
  // A route that is neither of these two leaves the arguments untouched.
  if (routing.route == UiRoute::UiFile) serveFile(arguments, routing.path);
  if (routing.route == UiRoute::PageRelay) relay(arguments, request.get(), uri);
}

void WebResources::serveFile(ICoreWebView2WebResourceRequestedEventArgs* arguments, const std::string& path) {
  UiFileAnswer answer = serveUiFile(setup_.webDir, path);
  respond(environment_.get(), arguments, answer.status, answer.reason, answer.headers, std::move(answer.body));
}

void WebResources::relay(ICoreWebView2WebResourceRequestedEventArgs* arguments,
                         ICoreWebView2WebResourceRequest* request, const std::string& uri) {
  if (!setup_.relay) {
    const RelayResponse busy = WebRelay::respondNow(503, "Service Unavailable", "Relais sature");
    respond(environment_.get(), arguments, busy.status, busy.reason, busy.headers, busy.body);
    return;
  }
  // The completion reaches this thread through its message queue, so the deferral taken after
  // handleRequest returns is in place before the answer is set.
  auto pending = std::make_shared<PendingRelay>();
  // The completion captures this copy and pending, not the WebResources object, so it does not
  // depend on that object's lifetime.
  auto post = setup_.postToUiThread;
  std::optional<RelayResponse> now = setup_.relay->handleRequest(
      relayRequestFrom(request, uri), [pending, post](RelayResponse answer) {
        post([pending, answer = std::move(answer)]() mutable {
          // A null deferral means GetDeferral failed below, and the late answer is dropped.
          if (pending->deferral) pending->complete(std::move(answer));
        });
      });
  if (now) {  // refused target or saturated relay: answered at once
    respond(environment_.get(), arguments, now->status, now->reason, now->headers, std::move(now->body));
    return;
  }
  if (FAILED(arguments->GetDeferral(&pending->deferral)) || !pending->deferral) {
    pending->deferral = nullptr;  // the answer has nowhere to go; the request stays unanswered
    return;
  }
  // The arguments must outlive this handler, so both objects get a reference that
  // PendingRelay::complete gives back.
  environment_->AddRef();
  arguments->AddRef();
  pending->environment = environment_.get();
  pending->arguments = arguments;
}

}  // namespace ixo::winhost
