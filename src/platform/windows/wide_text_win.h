// UTF-8 and the wide strings of Win32 and WebView2 (UTF-16 in wchar_t).
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "common/text.h"

namespace ixo::winhost {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string text = utf8ToUtf16(utf8);
  return {text.begin(), text.end()};
}

inline std::string narrow(std::wstring_view text) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// A string WebView2 handed over (allocated with the COM task allocator): converted, then freed.
// Empty when the call failed.
inline std::string takeString(HRESULT hr, LPWSTR value) {
  std::string out = SUCCEEDED(hr) && value ? narrow(value) : std::string();
  CoTaskMemFree(value);
  return out;
}

}  // namespace ixo::winhost
