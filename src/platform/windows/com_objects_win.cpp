#include "platform/windows/com_objects_win.h"

#include <objbase.h>

#include <cstring>

namespace ixo::winhost {

HRESULT EnvOptions::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, webview2::IID_ICoreWebView2EnvironmentOptions)) {
    *object = static_cast<webview2::ICoreWebView2EnvironmentOptions*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG EnvOptions::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT EnvOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  arguments_ = value ? value : L"";
  return S_OK;
}

HRESULT EnvOptions::put_Language(LPCWSTR value) {
  language_ = value ? value : L"";
  return S_OK;
}

HRESULT EnvOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (!allow) return E_POINTER;
  *allow = FALSE;
  return S_OK;
}

// A copy allocated with the COM task allocator, which the caller frees.
HRESULT EnvOptions::copyOut(const std::wstring& text, LPWSTR* value) {
  if (!value) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  *value = copy;
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  return S_OK;
}

}  // namespace ixo::winhost
