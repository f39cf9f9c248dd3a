// The notice of a finished download on Windows: a balloon from a temporary notification-area
// icon (the main window's icon 4242), removed again after 20 seconds.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "common/task_threads.h"
#include "downloads/download_notifier.h"

namespace ixo::winhost {

struct BalloonOptions {
  DWORD iconLifetimeMs = 20000;
  // The notification-area call (Shell_NotifyIconW); tests record the calls instead.
  std::function<BOOL(DWORD, NOTIFYICONDATAW*)> notifyIcon = [](DWORD message, NOTIFYICONDATAW* data) {
    return Shell_NotifyIconW(message, data);
  };
};

class BalloonDownloadNotifier final : public DownloadNotifier {
 public:
  BalloonDownloadNotifier(HWND mainWindow, HINSTANCE instance, BalloonOptions options = {})
      : mainWindow_(mainWindow), instance_(instance), options_(std::move(options)) {}

  // The main window, or a window whose root is the main window, is the foreground window.
  bool windowInFront() override;
  // Replaces any earlier icon with a new one showing the balloon; a thread of the notifier's own
  // removes it iconLifetimeMs (20 s) later, or at once when none can start. Texts longer than
  // the balloon's fields are cut.
  void showNotice(const std::string& title, const std::string& text) override;
  // Removes the icon still shown and ends the removal threads.
  void close() override { threads_.stop(); }
  ~BalloonDownloadNotifier() override { close(); }

 private:
  const HWND mainWindow_;
  const HINSTANCE instance_;
  const BalloonOptions options_;
  TaskThreads threads_;  // last: its threads use the fields above
};

}  // namespace ixo::winhost
