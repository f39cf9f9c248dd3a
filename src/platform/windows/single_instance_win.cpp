/*
 * Decides through a named mutex whether this process is the first, and lets a later one bring the
 * first window forward.
 */
#include "platform/windows/single_instance_win.h"

#include "platform/windows/main_window_win.h"

namespace ixo::winhost {

SingleInstance::~SingleInstance() {
  if (!mutex_) return;
  if (owned_) ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

SingleInstance::Outcome SingleInstance::acquire(bool testVariant) {
  mutex_ = CreateMutexW(nullptr, TRUE, testVariant ? L"Local\\DivErWindowsTest" : L"Local\\DivErWindows");
  if (!mutex_) return Outcome::NoLock;
  // A second process still gets a valid handle, but not ownership; owned_ stays false, so the
  // destructor closes the handle without releasing the mutex.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return Outcome::AlreadyRunning;
  owned_ = true;
  return Outcome::First;
}

bool SingleInstance::askFirstToPresent() const {
  const HWND first = FindWindowW(kMainClass, nullptr);
  if (!first) return false;
  if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
  SetForegroundWindow(first);
  return true;
}

}  // namespace ixo::winhost
