// One shell per logon session: the named mutex "Local\DivErWindows" (with IXO_DATA_DIR set, the
// test mutex "Local\DivErWindowsTest": a second copy then exits without touching the first).
// A second start brings the first window to the front itself (restored when minimised).
#pragma once
#include <windows.h>

#include "shell/instance_outcome.h"

namespace ixo::winhost {

class SingleInstance {
 public:
  using Outcome = InstanceOutcome;

  SingleInstance() = default;
  ~SingleInstance();  // releases the mutex and closes its handle
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Outcome acquire(bool testVariant);

  // Second start (non-test variant): restores the first shell's window if minimised and brings
  // it to the foreground. False when there is no such window.
  bool askFirstToPresent() const;

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

}  // namespace ixo::winhost
