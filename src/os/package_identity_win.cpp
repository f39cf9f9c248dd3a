#include "os/package_identity.h"

#include <windows.h>

namespace ixo::os {

bool hasPackageIdentity() {
  // Looked up at run time: the function does not exist before Windows 8.
  using Fn = LONG(WINAPI*)(UINT32*, PWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return false;
  const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentPackageFullName")));
  if (!fn) return false;
  UINT32 length = 0;
  constexpr LONG kNoPackage = 15700;  // APPMODEL_ERROR_NO_PACKAGE
  return fn(&length, nullptr) != kNoPackage;
}

}  // namespace ixo::os
