/*
 * Brings up the browser view inside the main window as a chain of completions: create starts the
 * environment, onEnvironment asks for the controller, and onController wires the page and opens
 * the start page. A failed step before the view exists goes through retryAfter, which may restart
 * the whole chain once from the message loop. The host owns the COM objects, while Page lends the
 * main window bare pointers to them. Page must therefore be attached before the window uses it,
 * and detached before the host lets go of the objects.
 */
#include "platform/windows/webview_win.h"

#include <shellapi.h>

#include <memory>

#include "common/log.h"
#include "common/shell_constants.h"
#include "platform/windows/com_objects_win.h"
#include "platform/windows/com_win.h"
#include "platform/windows/main_window_win.h"
#include "platform/windows/page_handlers_win.h"
#include "platform/windows/web_resources_win.h"
#include "platform/windows/webview2_runtime_win.h"
#include "platform/windows/webview2_slots.h"
#include "platform/windows/wide_text_win.h"
#include "web/page-script/page_script.h"
#include "web/start_page.h"

namespace ixo::winhost {
namespace {

using namespace webview2;

// Microsoft's download page of the WebView2 runtime.
constexpr wchar_t kRuntimeDownloadUrl[] = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr wchar_t kCaption[] = L"IXO TV";
constexpr wchar_t kRuntimeMissingText[] =
    L"IXO TV a besoin du composant Microsoft Edge WebView2, absent de cet ordinateur.\n\n"
    L"Ouvrir la page de telechargement de Microsoft ?";

// The first settings interface covers the basic switches; the later ones are queried one by one,
// and a runtime that lacks one simply keeps its defaults for those settings. Debug mode opens the
// developer tools, the context menus and the browser's shortcut keys together.
void applySettings(ICoreWebView2* webView, bool debug) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(webView->get_Settings(settings.put())) || !settings) return;
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDevToolsEnabled(debug);
  settings->put_AreDefaultContextMenusEnabled(debug);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  if (auto s3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    s3->put_AreBrowserAcceleratorKeysEnabled(debug);
  }
  if (auto s4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    s4->put_IsPasswordAutosaveEnabled(FALSE);
    s4->put_IsGeneralAutofillEnabled(FALSE);
  }
  if (auto s5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    s5->put_IsPinchZoomEnabled(FALSE);
  }
  if (auto s6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
    s6->put_IsSwipeNavigationEnabled(FALSE);
  }
}

// The profile that can empty the HTTP cache, when the runtime offers it.
ComPtr<ICoreWebView2Profile2> profileOf(ICoreWebView2* webView) {
  // Null when the runtime lacks either of the two interfaces; openStart then leaves out the cache
  // step.
  const auto webView13 = ComPtr<ICoreWebView2>::share(webView).query<ICoreWebView2_13>(IID_ICoreWebView2_13);
  ComPtr<ICoreWebView2Profile> profile;
  if (!webView13 || FAILED(webView13->get_Profile(profile.put())) || !profile) return nullptr;
  return profile.query<ICoreWebView2Profile2>(IID_ICoreWebView2Profile2);
}

// What the main window asks of the page, through the controller.
}  // namespace

// Holds borrowed pointers and does nothing while they are null, so the window may call it before
// the view is ready or after it has closed.
class WebViewHost::Page final : public PageHost {
 public:
  void attach(ICoreWebView2Controller* controller, ICoreWebView2* webView) {
    controller_ = controller;
    webView_ = webView;
  }
  bool exists() const { return webView_ != nullptr; }
  void postJson(const std::string& json) override {
    if (webView_) webView_->PostWebMessageAsJson(wide(json).c_str());
  }
  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void setBounds(const RECT& client) override {
    if (controller_) controller_->put_Bounds(client);
  }
  void parentMoved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }
  void close() override {
    if (controller_) controller_->Close();
    // Clearing both pointers is what makes exists() false, which stops postToPage and
    // navigateToStart after closing. The host's own references remain until it releases them.
    controller_ = nullptr;
    webView_ = nullptr;
  }

 private:
  ICoreWebView2Controller* controller_ = nullptr;  // owned by the WebViewHost
  ICoreWebView2* webView_ = nullptr;
};

// The first switch lets media play without a click. The debugging port is added only when one is
// given: "9222" appends " --remote-debugging-port=9222", with the space that separates it from the
// switches before it.
std::wstring browserArguments(const std::wstring& cdpPort) {
  std::wstring args =
      L"--autoplay-policy=no-user-gesture-required --disable-features=msSmartScreenProtection,msWebOOUI,msPdfOOUI";
  if (!cdpPort.empty()) args += L" --remote-debugging-port=" + cdpPort;
  return args;
}

// Page exists from the start, though empty, so page_ can be used without a null check while the
// view is still being created.
WebViewHost::WebViewHost(WebViewStart start) : start_(std::move(start)), page_(std::make_unique<Page>()) {}

// The order matters: the window drops its pointer to Page, Page drops its borrowed pointers, and
// only then are the objects behind them released, from the view back to the environment.
WebViewHost::~WebViewHost() {
  if (start_.window) start_.window->setPage(nullptr);
  page_->attach(nullptr, nullptr);
  webView_.reset();
  controller_.reset();
  resources_.reset();
  environment_.reset();
}

void WebViewHost::create() { startEnvironment(); }

void WebViewHost::startEnvironment() {
  auto* options = new EnvOptions(browserArguments(start_.cdpPort), L"fr-FR");
  // The callback captures this, so the host has to be alive when the completion arrives.
  auto* handler = new EnvironmentCompleted(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                           [this](HRESULT hr, ICoreWebView2Environment* environment) {
                                             return onEnvironment(hr, environment);
                                           });
  const HRESULT hr = createWebViewEnvironment(start_.exeDir, start_.dataDir / L"WebView2", options, handler);
  // A missing runtime is not retried, since a second search would find the same; the user is told
  // at once.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    onEnvironmentFailed(hr);  // no runtime at all, or the runtime found says so
  } else if (FAILED(hr)) {
    logMessage("CreateCoreWebView2EnvironmentWithOptions : 0x%08lx", static_cast<unsigned long>(hr));
    retryAfter(hr);
  }
  // Gives up this function's own references, whether or not the create call succeeded.
  options->Release();
  handler->Release();
}

// Starts over with a new environment, once, from the message loop (never from inside a
// WebView2 call). False when no new attempt is made.
bool WebViewHost::retryAfter(HRESULT hr) {
  // An invalid-state error is never retried; when it comes through onEnvironment, the false
  // returned here leads to the failure message.
  if (retried_ || hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) return false;
  // Set before posting, so that a failure in the second attempt cannot start a third.
  retried_ = true;
  logMessage("WebView2 : nouvel essai apres 0x%08lx", static_cast<unsigned long>(hr));
  // Posted because retryAfter can run inside a completion of the very objects being released. They
  // go in reverse order of creation. webView_ needs no reset, since each call to retryAfter comes
  // before it is set.
  return start_.window->postToUiThread([this] {
    controller_.reset();
    resources_.reset();
    environment_.reset();
    startEnvironment();
  });
}

// False until the controller is ready and again after closing; the message is then dropped, not
// queued.
bool WebViewHost::postToPage(const std::string& json) {
  if (!page_->exists()) return false;
  page_->postJson(json);
  return true;
}

void WebViewHost::onEnvironmentFailed(HRESULT hr) {
  logMessage("WebView2 indisponible (0x%08lx)", static_cast<unsigned long>(hr));
  // Blocks until the user answers. Yes opens the download page first, but either answer ends by
  // closing the window, as there is nothing to show without a runtime.
  const int choice = MessageBoxW(start_.window->hwnd(), kRuntimeMissingText, kCaption, MB_ICONWARNING | MB_YESNO);
  if (choice == IDYES) ShellExecuteW(nullptr, L"open", kRuntimeDownloadUrl, nullptr, nullptr, SW_SHOWNORMAL);
  start_.window->requestClose();
}

HRESULT WebViewHost::onEnvironment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || !environment) {
    // Success with a null environment counts as a failure: S_OK is replaced by E_POINTER, so that
    // the retry logs a real error code. S_OK goes back to WebView2 in either case, because the
    // failure is dealt with here.
    if (!retryAfter(FAILED(hr) ? hr : E_POINTER)) onEnvironmentFailed(hr);
    return S_OK;
  }
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  MainWindow* window = start_.window;
  // Built before the controller is requested, because onController hands resources_ to the page
  // handlers. Its tasks are posted to the window's UI thread.
  resources_ = std::make_unique<WebResources>(
      environment, WebResourceSetup{kOriginPrefix, start_.webDir, start_.relay,
                                    [window](std::function<void()> task) {
                                      return window->postToUiThread(std::move(task));
                                    }});
  auto* handler = new ControllerCompleted(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          [this](HRESULT result, ICoreWebView2Controller* controller) {
                                            return onController(result, controller);
                                          });
  // Creation can fail at once, here, or later, through onController; both paths ask for the same
  // single retry.
  const HRESULT created = environment->CreateCoreWebView2Controller(window->hwnd(), handler);
  if (FAILED(created)) {
    logMessage("controleur WebView2 : 0x%08lx", static_cast<unsigned long>(created));
    retryAfter(created);
  }
  handler->Release();
  return S_OK;
}

HRESULT WebViewHost::onController(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || !controller) {
    logMessage("controleur WebView2 : 0x%08lx", static_cast<unsigned long>(hr));
    retryAfter(FAILED(hr) ? hr : E_POINTER);
    return S_OK;
  }
  // The callback's pointer is only lent, so the host takes its own reference to keep the
  // controller after returning.
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    // The first zero is the alpha, so the background is fully transparent. Without this interface,
    // the environment variable set before creation is what remains.
    controller2->put_DefaultBackgroundColor({0, 0, 0, 0});  // the video window shows through the page
  }
  ComPtr<ICoreWebView2> webView;
  if (FAILED(controller->get_CoreWebView2(webView.put())) || !webView) {
    logMessage("controleur WebView2 : pas de vue");
    return S_OK;
  }
  webView_ = std::move(webView);
  logMessage("controleur WebView2 pret");

  MainWindow& window = *start_.window;
  // Puts the video at the bottom of the sibling windows so that the page lies over it, without
  // moving, resizing or activating it.
  SetWindowPos(window.videoHwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Must precede setPage: the layout done there goes through Page, which ignores bounds while it
  // has no controller.
  page_->attach(controller_.get(), webView_.get());
  window.setPage(page_.get());  // lays the video and the page out

  applySettings(webView_.get(), start_.debugMode);
  const std::string script = pageScriptFor(kAppHost, kShellVersion, start_.updaterAvailable);
  // The script, the filter and the handlers are all set before openStart, because a script added
  // this way runs only in documents created afterwards, and the first requests must already find
  // their handler.
  webView_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
  // Resource request events are raised only for addresses that match a filter; the trailing "*"
  // covers everything under the origin prefix.
  webView_->AddWebResourceRequestedFilter(wide(std::string(kOriginPrefix) + "*").c_str(),
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  registerPageHandlers(webView_.get(), controller_.get(), {kOriginPrefix, resources_.get(), start_.bridge, &window});
  openStart();
  return S_OK;
}

// Loads the start page; false once the window has closed (its page is gone).
bool WebViewHost::navigateToStart() {
  // Cache emptying finishes asynchronously, so the window may have closed by the time this step
  // runs.
  if (!page_->exists()) return false;
  webView_->Navigate(wide(std::string(kOriginPrefix) + "index.html").c_str());
  page_->focus();
  return true;
}

// The start page (web/start_page.h), with the profile's cache emptying when the runtime has it.
void WebViewHost::openStart() {
  StartPageSteps steps;
  steps.navigate = [this] { return navigateToStart(); };
  if (ComPtr<ICoreWebView2Profile2> profile = profileOf(webView_.get())) {
    // The lambda holds its own reference to the profile, which keeps it alive for as long as the
    // step exists.
    steps.emptyCache = [profile](std::function<void()> done) {
      auto* completed = new ClearCompleted(IID_ICoreWebView2ClearBrowsingDataCompletedHandler,
                                           [done](HRESULT) {  // the page loads whatever the outcome
                                             done();
                                             return S_OK;
                                           });
      // If the clearing cannot even start, no completion will come, so done is called here;
      // otherwise the start page would wait for it forever.
      if (FAILED(profile->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_HTTP_CACHES, completed))) done();
      completed->Release();
    };
  }
  openStartPage(start_.webDir, start_.dataDir, std::move(steps));
}

}  // namespace ixo::winhost
