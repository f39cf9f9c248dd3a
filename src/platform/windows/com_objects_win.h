// The COM objects the shell hands to WebView2: EnvOptions (the environment options) and
// ComCallback (one completion or event handler around a callable). Their IUnknown part is
// ComObject's: QueryInterface answers IUnknown and the object's one interface.
#pragma once
#include <functional>
#include <string>

#include "platform/windows/com_win.h"
#include "platform/windows/webview2_api.h"

namespace ixo::winhost {

class EnvOptions final : public ComObject<EnvOptions, webview2::ICoreWebView2EnvironmentOptions> {
 public:
  EnvOptions(std::wstring browserArguments, std::wstring language)
      : arguments_(std::move(browserArguments)), language_(std::move(language)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, webview2::IID_ICoreWebView2EnvironmentOptions); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copyOut(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copyOut(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copyOut(L"86.0.616.0", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

 private:
  friend class ComObject<EnvOptions, webview2::ICoreWebView2EnvironmentOptions>;
  ~EnvOptions() = default;
  static HRESULT copyOut(const std::wstring& text, LPWSTR* value);

  std::wstring arguments_;
  std::wstring language_;
};

// ComCallback<Interface, Args...>: Invoke(Args...) calls the callable and returns its result.
template <typename Interface, typename... Args>
class ComCallback final : public ComObject<ComCallback<Interface, Args...>, Interface> {
 public:
  using Callable = std::function<HRESULT(Args...)>;
  ComCallback(const GUID& iid, Callable callable) : callable_(std::move(callable)), iid_(iid) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, iid_) != FALSE; }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return callable_(args...); }

 private:
  friend class ComObject<ComCallback<Interface, Args...>, Interface>;
  ~ComCallback() = default;
  Callable callable_;
  const GUID iid_;
};

using EnvironmentCompleted =
    ComCallback<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                webview2::ICoreWebView2Environment*>;
using ControllerCompleted =
    ComCallback<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                webview2::ICoreWebView2Controller*>;
using ClearCompleted = ComCallback<webview2::ICoreWebView2ClearBrowsingDataCompletedHandler, HRESULT>;

// An event handler: Invoke(sender, arguments).
template <typename Handler, typename Sender, typename Args>
using EventCallback = ComCallback<Handler, Sender*, Args*>;

}  // namespace ixo::winhost
