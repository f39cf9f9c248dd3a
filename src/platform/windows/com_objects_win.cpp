#include "platform/windows/com_objects_win.h"

#include <objbase.h>

#include <cstring>

namespace ixo::winhost {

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
