/*
 * Connects the WebView's events to the rest of the shell. registerPageHandlers() wraps a small
 * function for each event in a COM callback; when the event fires, that function reads the
 * arguments, asks a policy function or passes the data on, and writes the answer back into the
 * arguments. Requests go to the resources, messages to the bridge, and fullscreen changes and keys
 * to the main window. The handlers return S_OK even when they ignore or cancel an event.
 */
#include "platform/windows/page_handlers_win.h"

#include <shellapi.h>

#include "platform/windows/com_objects_win.h"
#include "platform/windows/com_win.h"
#include "platform/windows/main_window_win.h"
#include "platform/windows/web_resources_win.h"
#include "platform/windows/wide_text_win.h"
#include "shell/media_keys.h"
#include "web/bridge.h"
#include "web/page_policy.h"

namespace ixo::winhost {
namespace {

using namespace webview2;

// The registration token is dropped, so a handler added here cannot be removed later. The caller's
// reference is released at the end, which leaves the handler's lifetime to the WebView.
template <typename Handler, typename Sender, typename Args, typename Add, typename Callable>
void add(const GUID& iid, Add addHandler, Callable callable) {
  auto* handler = new EventCallback<Handler, Sender, Args>(iid, std::move(callable));
  EventRegistrationToken token{};
  addHandler(handler, &token);
  handler->Release();  // the WebView keeps its own reference
}

KeyEventKind keyKind(COREWEBVIEW2_KEY_EVENT_KIND kind) {
  switch (kind) {
    case KEY_DOWN: return KeyEventKind::KeyDown;
    case SYSTEM_KEY_DOWN: return KeyEventKind::SystemKeyDown;
    case SYSTEM_KEY_UP: return KeyEventKind::SystemKeyUp;
    default: return KeyEventKind::KeyUp;
  }
}

HRESULT onWebMessage(const PageHandlers& h, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  HRESULT hr = args->get_Source(&text);
  const std::string source = takeString(hr, text);
  // Cleared so that a failed second call cannot leave the first string's pointer for the
  // CoTaskMemFree below, which accepts null.
  text = nullptr;
  hr = args->TryGetWebMessageAsString(&text);
  if (FAILED(hr) || !text) {  // not a string: ignored
    CoTaskMemFree(text);
    return S_OK;
  }
  const std::string message = takeString(hr, text);
  // The sender's address goes along with the text, so that the dispatcher can compare it with the
  // origin prefix.
  dispatchBridgeMessage({source, message}, h.originPrefix, *h.bridge);
  return S_OK;
}

HRESULT onNavigationStarting(const PageHandlers& h, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR text = nullptr;
  const HRESULT hr = args->get_Uri(&text);
  const std::string address = takeString(hr, text);
  const NavigationDecision decision = decideNavigation(address, h.originPrefix);
  if (decision == NavigationDecision::Allow) return S_OK;
  // Both remaining decisions cancel the navigation; they differ only in whether the address is
  // then offered to the system.
  args->put_Cancel(TRUE);
  if (decision == NavigationDecision::CancelAndOpenOutside) openExternal(address);
  return S_OK;
}

HRESULT onNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR text = nullptr;
  const HRESULT hr = args->get_Uri(&text);
  const std::string address = takeString(hr, text);
  if (openNewWindowOutside(address)) openExternal(address);
  args->put_Handled(TRUE);  // never a second WebView
  return S_OK;
}

// Runs for key presses only: releases, and events whose kind or key cannot be read, return
// unhandled and go on to the page.
HRESULT onAcceleratorKey(const PageHandlers& h, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind = KEY_UP;
  UINT key = 0;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  if (kind != KEY_DOWN && kind != SYSTEM_KEY_DOWN) return S_OK;
  // The status was zeroed above, so if this call fails the key counts as newly pressed.
  args->get_PhysicalKeyStatus(&status);
  if (const auto request = mediaRequestForVirtualKey(key)) {
    // Once per press, the key held down swallowed; a key that does nothing here goes on (as
    // WM_APPCOMMAND, to the system).
    if (status.WasKeyDown || h.window->mediaRequest(*request)) args->put_Handled(TRUE);
    // Media keys end here, handled or not, and never reach the shell's own key decisions below.
    // While one is held, its first press calls mediaRequest(), and the repeats have WasKeyDown set
    // and are marked handled without a call.
    return S_OK;
  }
  const KeyDecision decision = decideAcceleratorKey(keyKind(kind), key, status.WasKeyDown != FALSE);
  // The two answers are independent: a key can be kept from the page without toggling fullscreen.
  if (decision.toggleFullscreen) h.window->toggleFullscreenByUser();
  if (decision.handled) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace

void openExternal(const std::string& address) {
  // The "open" verb would also start programs and open local files, so the address is checked here
  // whatever the caller has already decided.
  if (!isExternalAddress(address)) return;
  ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The registering lambdas capture by reference because add() runs them at once. The event lambdas
// outlive this call, so they copy h; the objects it points to must live as long as the handlers.
void registerPageHandlers(ICoreWebView2* webView, ICoreWebView2Controller* controller, const PageHandlers& h) {
  add<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2, ICoreWebView2WebResourceRequestedEventArgs>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [&](auto* handler, auto* token) { return webView->add_WebResourceRequested(handler, token); },
      [h](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        // Without resources the request gets no answer from here and the WebView handles it in its
        // default way.
        if (h.resources) h.resources->onRequest(args);
        return S_OK;
      });
  add<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2, ICoreWebView2WebMessageReceivedEventArgs>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [&](auto* handler, auto* token) { return webView->add_WebMessageReceived(handler, token); },
      [h](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return onWebMessage(h, args); });
  add<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2, ICoreWebView2NavigationStartingEventArgs>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [&](auto* handler, auto* token) { return webView->add_NavigationStarting(handler, token); },
      [h](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return onNavigationStarting(h, args); });
  add<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2, ICoreWebView2NewWindowRequestedEventArgs>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [&](auto* handler, auto* token) { return webView->add_NewWindowRequested(handler, token); },
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return onNewWindow(args); });
  // This event has no arguments of its own, hence IUnknown; the state is read from the sender.
  add<ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2, IUnknown>(
      IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
      [&](auto* handler, auto* token) { return webView->add_ContainsFullScreenElementChanged(handler, token); },
      [h](ICoreWebView2* sender, IUnknown*) {
        BOOL contains = FALSE;
        // Passes the state itself rather than a toggle, so a repeated event cannot turn fullscreen
        // the wrong way.
        if (sender && SUCCEEDED(sender->get_ContainsFullScreenElement(&contains))) h.window->setFullscreen(contains);
        return S_OK;
      });
  // Keys are reported by the controller, not by the WebView like the events above.
  add<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller,
      ICoreWebView2AcceleratorKeyPressedEventArgs>(
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [&](auto* handler, auto* token) { return controller->add_AcceleratorKeyPressed(handler, token); },
      [h](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        return onAcceleratorKey(h, args);
      });
  // DownloadStarting belongs to a later interface. On a runtime without it the query gives nothing
  // and this one handler is left out.
  if (const auto webView4 = ComPtr<ICoreWebView2>::share(webView).query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    add<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2, ICoreWebView2DownloadStartingEventArgs>(
        IID_ICoreWebView2DownloadStartingEventHandler,
        [&](auto* handler, auto* token) { return webView4->add_DownloadStarting(handler, token); },
        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          args->put_Cancel(TRUE);  // the page downloads through the bridge only
          return S_OK;
        });
  }
}

}  // namespace ixo::winhost
