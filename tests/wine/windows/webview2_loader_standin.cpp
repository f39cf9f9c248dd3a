// A stand-in for WebView2Loader.dll, used only by the Wine tests of DivER.exe (no WebView2
// runtime runs here). It checks what the shell hands to CreateCoreWebView2EnvironmentWithOptions
// and answers as the runtime would in one of these cases, chosen by IXO_TEST_WEBVIEW:
//   refuse         the call itself fails with E_ACCESSDENIED
//   not-found      the call itself reports the runtime missing (0x80070002)
//   no-runtime     the completion reports 0x80070002 and no environment
//   no-controller  an environment whose controller completion reports E_ABORT
//   anything else  an environment that completes with a controller whose page plays the
//                  scenario of webview2_page_standin.cpp ("player": the video scenario)
// IXO_TEST_WEBVIEW_FAIL_FIRST makes only the first creation of the process fail, as a runtime
// just updated may: "environment" (its completion reports E_UNEXPECTED), "controller" (the
// controller's completion reports E_UNEXPECTED) or "invalid-state" (the controller's reports
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE)). Each creation is recorded with its number and the
// WEBVIEW2_DEFAULT_BACKGROUND_COLOR the runtime would read.
// What the shell handed over is written to the file named by IXO_TEST_WEBVIEW_RECORD.
// Built a second time with IXO_STANDIN_CLIENT as a stand-in for the runtime's own client library
// (EBWebView\x64\EmbeddedBrowserWebView.dll), which exports CreateWebViewEnvironmentWithOptionsInternal
// instead; its record starts with the runtime kind the shell asked for.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows/webview2_api.h"
#include "webview2_page_standin.h"

using namespace ixo::webview2;

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n < 1024 ? std::wstring(value, n) : std::wstring();
}

template <typename Interface>
class Unknown : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~Unknown() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

class Environment final : public Unknown<ICoreWebView2Environment> {
 public:
  explicit Environment(HRESULT controllerFailure) : controllerFailure_(controllerFailure) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!IsWindow(parent)) return E_INVALIDARG;
    if (FAILED(controllerFailure_)) return handler->Invoke(controllerFailure_, nullptr);
    auto* controller = makeStandInController(parent, this);
    handler->Invoke(S_OK, controller);
    controller->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* body, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (!body || !response) return E_POINTER;
    *response = makeStandInResponse(body, status, reason, headers);
    return S_OK;
  }

 private:
  const HRESULT controllerFailure_;
};

std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string taken(HRESULT hr, LPWSTR value) {
  std::string out = SUCCEEDED(hr) ? utf8(value) : "(failed)";
  CoTaskMemFree(value);
  return out;
}

const char* answer(HRESULT hr) { return hr == S_OK ? "S_OK" : hr == E_NOINTERFACE ? "E_NOINTERFACE" : "other"; }

// Appends to the record (the client stand-in has written its first line already).
void record(int creation, LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  FILE* f = _wfopen(variable(L"IXO_TEST_WEBVIEW_RECORD").c_str(), L"ab");
  if (!f) return;
  LPWSTR text = nullptr;
  std::fprintf(f, "creation %d background=%s\n", creation, utf8(variable(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR").c_str()).c_str());
  std::fprintf(f, "userDataFolder=%s\n", utf8(userDataFolder).c_str());
  HRESULT hr = options->get_AdditionalBrowserArguments(&text);
  std::fprintf(f, "arguments=%s\n", taken(hr, text).c_str());
  hr = options->get_Language(&text);
  std::fprintf(f, "language=%s\n", taken(hr, text).c_str());
  hr = options->get_TargetCompatibleBrowserVersion(&text);
  std::fprintf(f, "target=%s\n", taken(hr, text).c_str());
  BOOL sso = TRUE;
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
  std::fprintf(f, "sso=%d\n", sso);
  options->put_Language(nullptr);
  hr = options->get_Language(&text);
  std::fprintf(f, "language-after-null=[%s]\n", taken(hr, text).c_str());

  void* object = nullptr;
  hr = options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, &object);
  std::fprintf(f, "options-as-options=%s\n", answer(hr));
  if (object) static_cast<IUnknown*>(object)->Release();
  hr = options->QueryInterface(IID_ICoreWebView2Environment, &object);
  std::fprintf(f, "options-as-environment=%s null=%d\n", answer(hr), object == nullptr);
  hr = handler->QueryInterface(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, &object);
  std::fprintf(f, "handler-as-handler=%s\n", answer(hr));
  if (object) static_cast<IUnknown*>(object)->Release();
  hr = handler->QueryInterface(IID_IUnknown, &object);
  std::fprintf(f, "handler-as-unknown=%s\n", answer(hr));
  if (object) static_cast<IUnknown*>(object)->Release();
  hr = handler->QueryInterface(IID_ICoreWebView2EnvironmentOptions, &object);
  std::fprintf(f, "handler-as-options=%s\n", answer(hr));
  std::fclose(f);
}

}  // namespace

namespace {

HRESULT createEnvironment(LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  static int creations = 0;  // of this process: the library stays loaded between them
  const bool first = ++creations == 1;
  record(creations, userDataFolder, options, handler);
  const std::wstring mode = variable(L"IXO_TEST_WEBVIEW");
  const std::wstring failFirst = first ? variable(L"IXO_TEST_WEBVIEW_FAIL_FIRST") : std::wstring();
  if (mode == L"refuse") return E_ACCESSDENIED;
  if (mode == L"not-found") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (mode == L"no-runtime") return handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
  if (failFirst == L"environment") return handler->Invoke(E_UNEXPECTED, nullptr);
  HRESULT controllerFailure = mode == L"no-controller" ? E_ABORT : S_OK;
  if (failFirst == L"controller") controllerFailure = E_UNEXPECTED;
  if (failFirst == L"invalid-state") controllerFailure = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  auto* environment = new Environment(controllerFailure);
  handler->Invoke(S_OK, environment);
  environment->Release();
  return S_OK;
}

}  // namespace

#ifndef IXO_STANDIN_CLIENT
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (browserExecutableFolder || !options || !handler) return E_INVALIDARG;
  return createEnvironment(userDataFolder, options, handler);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    LPCWSTR browserExecutableFolder, LPWSTR* version) {
  if (browserExecutableFolder || !version) return E_INVALIDARG;
  static const wchar_t kVersion[] = L"120.0.2210.91";
  *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
  if (*version) std::memcpy(*version, kVersion, sizeof kVersion);
  return *version ? S_OK : E_OUTOFMEMORY;
}
#else
// The runtime's entry point: a flag the loader sets, the runtime kind (0 installed, 1 fixed
// version), the user-data folder, the options (as IUnknown) and the completion.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL flag, int runtimeKind, LPCWSTR userDataFolder, IUnknown* unknownOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!unknownOptions || !handler) return E_INVALIDARG;
  ICoreWebView2EnvironmentOptions* options = nullptr;
  if (FAILED(unknownOptions->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&options))))
    return E_NOINTERFACE;
  if (FILE* f = _wfopen(variable(L"IXO_TEST_WEBVIEW_RECORD").c_str(), L"ab")) {
    std::fprintf(f, "internal flag=%d kind=%d\n", flag ? 1 : 0, runtimeKind);
    std::fclose(f);
  }
  const HRESULT hr = createEnvironment(userDataFolder, options, handler);
  options->Release();
  return hr;
}
#endif
