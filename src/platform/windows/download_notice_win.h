// The notice of a finished download on Windows: a balloon from a temporary notification-area
// icon (the main window's icon 4242), removed again after 20 seconds.
#pragma once
#include <windows.h>

#include <string>

#include "downloads/download_notifier.h"

namespace ixo::winhost {

class BalloonDownloadNotifier final : public DownloadNotifier {
 public:
  BalloonDownloadNotifier(HWND mainWindow, HINSTANCE instance) : mainWindow_(mainWindow), instance_(instance) {}

  // The main window, or a window whose root is the main window, is the foreground window.
  bool windowInFront() override;
  // Replaces any earlier icon with a new one showing the balloon; a detached thread removes it
  // 20 s later. Texts longer than the balloon's fields are cut.
  void showNotice(const std::string& title, const std::string& text) override;

 private:
  const HWND mainWindow_;
  const HINSTANCE instance_;
};

}  // namespace ixo::winhost
