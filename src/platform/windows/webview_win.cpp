#include "platform/windows/webview_win.h"

#include <shellapi.h>

#include <memory>

#include "common/log.h"
#include "common/shell_constants.h"
#include "platform/windows/com_objects_win.h"
#include "platform/windows/com_ptr_win.h"
#include "platform/windows/main_window_win.h"
#include "platform/windows/page_handlers_win.h"
#include "platform/windows/web_resources_win.h"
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

template <typename T>
void keep(T*& slot, T* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

template <typename T>
void drop(T*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

// What the main window asks of the page, through the controller.
class Page final : public PageHost {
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
    controller_ = nullptr;
    webView_ = nullptr;
  }

 private:
  ICoreWebView2Controller* controller_ = nullptr;  // owned by WebViewState
  ICoreWebView2* webView_ = nullptr;
};

// The references the shell keeps until releaseWebView.
struct WebViewState {
  WebViewStart start;
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* webView = nullptr;
  std::unique_ptr<WebResources> resources;
  Page page;
};
WebViewState gState;

// The loader beside the executable, else wherever the system finds it.
HMODULE loadWebViewLoader() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring beside(path, n);
  beside.erase(beside.find_last_of(L'\\') + 1);
  beside += L"WebView2Loader.dll";
  if (HMODULE m = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return m;
  return LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void onEnvironmentFailed(HRESULT hr) {
  logMessage("WebView2 indisponible (0x%08lx)", static_cast<unsigned long>(hr));
  const int choice =
      MessageBoxW(gState.start.window->hwnd(), kRuntimeMissingText, kCaption, MB_ICONWARNING | MB_YESNO);
  if (choice == IDYES) ShellExecuteW(nullptr, L"open", kRuntimeDownloadUrl, nullptr, nullptr, SW_SHOWNORMAL);
  gState.start.window->requestClose();
}

void applySettings(ICoreWebView2* webView, bool debug) {
  ICoreWebView2Settings* settings = nullptr;
  if (FAILED(webView->get_Settings(&settings)) || !settings) return;
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDevToolsEnabled(debug);
  settings->put_AreDefaultContextMenusEnabled(debug);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  if (ICoreWebView2Settings3* s3 = nullptr; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                                                               reinterpret_cast<void**>(&s3)))) {
    s3->put_AreBrowserAcceleratorKeysEnabled(debug);
    s3->Release();
  }
  if (ICoreWebView2Settings4* s4 = nullptr; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4,
                                                                               reinterpret_cast<void**>(&s4)))) {
    s4->put_IsPasswordAutosaveEnabled(FALSE);
    s4->put_IsGeneralAutofillEnabled(FALSE);
    s4->Release();
  }
  if (ICoreWebView2Settings5* s5 = nullptr; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                                                               reinterpret_cast<void**>(&s5)))) {
    s5->put_IsPinchZoomEnabled(FALSE);
    s5->Release();
  }
  if (ICoreWebView2Settings6* s6 = nullptr; SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings6,
                                                                               reinterpret_cast<void**>(&s6)))) {
    s6->put_IsSwipeNavigationEnabled(FALSE);
    s6->Release();
  }
  settings->Release();
}

// Loads the start page; false once the window has closed (its page is gone).
bool navigateToStart() {
  if (!gState.page.exists()) return false;
  gState.webView->Navigate(wide(std::string(kOriginPrefix) + "index.html").c_str());
  gState.page.focus();
  return true;
}

// The profile that can empty the HTTP cache, when the runtime offers it.
ComPtr<ICoreWebView2Profile2> profileOf(ICoreWebView2* webView) {
  const auto webView13 = ComPtr<ICoreWebView2>::share(webView).query<ICoreWebView2_13>(IID_ICoreWebView2_13);
  ComPtr<ICoreWebView2Profile> profile;
  if (!webView13 || FAILED(webView13->get_Profile(profile.put())) || !profile) return nullptr;
  return profile.query<ICoreWebView2Profile2>(IID_ICoreWebView2Profile2);
}

// The start page (web/start_page.h), with the profile's cache emptying when the runtime has it.
void openStart() {
  StartPageSteps steps;
  steps.navigate = navigateToStart;
  if (ComPtr<ICoreWebView2Profile2> profile = profileOf(gState.webView)) {
    steps.emptyCache = [profile](std::function<void()> done) {
      auto* completed = new ClearCompleted(IID_ICoreWebView2ClearBrowsingDataCompletedHandler,
                                           [done](HRESULT) {  // the page loads whatever the outcome
                                             done();
                                             return S_OK;
                                           });
      if (FAILED(profile->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_HTTP_CACHES, completed))) done();
      completed->Release();
    };
  }
  openStartPage(gState.start.webDir, gState.start.dataDir, std::move(steps));
}

HRESULT onController(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || !controller) {
    logMessage("controleur WebView2 : 0x%08lx", static_cast<unsigned long>(hr));
    return S_OK;
  }
  keep(gState.controller, controller);
  ICoreWebView2Controller2* controller2 = nullptr;
  if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(&controller2))) &&
      controller2) {
    controller2->put_DefaultBackgroundColor({0, 0, 0, 0});  // the video window shows through the page
    controller2->Release();
  }
  ICoreWebView2* webView = nullptr;
  if (FAILED(controller->get_CoreWebView2(&webView)) || !webView) {
    logMessage("controleur WebView2 : pas de vue");
    return S_OK;
  }
  keep(gState.webView, webView);
  webView->Release();
  logMessage("controleur WebView2 pret");

  MainWindow& window = *gState.start.window;
  SetWindowPos(window.videoHwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  gState.page.attach(gState.controller, gState.webView);
  window.setPage(&gState.page);  // lays the video and the page out

  applySettings(gState.webView, gState.start.debugMode);
  const std::string script = pageScriptFor(kAppHost, kShellVersion, gState.start.updaterAvailable);
  gState.webView->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
  gState.webView->AddWebResourceRequestedFilter(wide(std::string(kOriginPrefix) + "*").c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  registerPageHandlers(gState.webView, gState.controller,
                       {kOriginPrefix, gState.resources.get(), gState.start.bridge, &window});
  openStart();
  return S_OK;
}

HRESULT onEnvironment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || !environment) {
    onEnvironmentFailed(hr);
    return S_OK;
  }
  keep(gState.environment, environment);
  MainWindow* window = gState.start.window;
  gState.resources = std::make_unique<WebResources>(
      environment, WebResourceSetup{kOriginPrefix, gState.start.webDir, gState.start.relay,
                                    [window](std::function<void()> task) {
                                      return window->postToUiThread(std::move(task));
                                    }});
  auto* handler = new ControllerCompleted(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          [](HRESULT result, ICoreWebView2Controller* controller) {
                                            return onController(result, controller);
                                          });
  const HRESULT created = environment->CreateCoreWebView2Controller(window->hwnd(), handler);
  if (FAILED(created)) logMessage("controleur WebView2 : 0x%08lx", static_cast<unsigned long>(created));
  handler->Release();
  return S_OK;
}

}  // namespace

std::wstring browserArguments(const std::wstring& cdpPort) {
  std::wstring args =
      L"--autoplay-policy=no-user-gesture-required --disable-features=msSmartScreenProtection,msWebOOUI,msPdfOOUI";
  if (!cdpPort.empty()) args += L" --remote-debugging-port=" + cdpPort;
  return args;
}

void createWebView(const WebViewStart& start) {
  gState.start = start;
  HMODULE loader = loadWebViewLoader();
  auto create = loader ? reinterpret_cast<CreateEnvironmentWithOptions>(
                             reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")))
                       : nullptr;
  if (!create) {
    // What the environment-completed handler receives when no runtime can be found.
    onEnvironmentFailed(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    return;
  }
  auto* options = new EnvOptions(browserArguments(start.cdpPort), L"fr-FR");
  auto* handler = new EnvironmentCompleted(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                           [](HRESULT hr, ICoreWebView2Environment* environment) {
                                             return onEnvironment(hr, environment);
                                           });
  const std::filesystem::path userData = start.dataDir / L"WebView2";
  const HRESULT hr = create(nullptr, userData.c_str(), options, handler);
  if (FAILED(hr)) logMessage("CreateCoreWebView2EnvironmentWithOptions : 0x%08lx", static_cast<unsigned long>(hr));
  options->Release();
  handler->Release();
}

bool postToPage(const std::string& json) {
  if (!gState.page.exists()) return false;
  gState.page.postJson(json);
  return true;
}

void releaseWebView() {
  if (gState.start.window) gState.start.window->setPage(nullptr);
  gState.page.attach(nullptr, nullptr);
  drop(gState.webView);
  drop(gState.controller);
  gState.resources.reset();
  drop(gState.environment);
}

}  // namespace ixo::winhost
