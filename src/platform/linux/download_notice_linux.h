// The notice of a finished download outside the page: a desktop notification. Without a
// notification service (or a session bus) nothing is shown and nothing fails.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>

#include "downloads/download_notifier.h"

namespace ixo::gtkhost {

class DesktopDownloadNotifier final : public DownloadNotifier {
 public:
  // inFront answers from any thread without waiting for the UI thread.
  explicit DesktopDownloadNotifier(std::function<bool()> inFront);
  ~DesktopDownloadNotifier() override;

  bool windowInFront() override { return inFront_(); }
  void showNotice(const std::string& title, const std::string& text) override;

 private:
  std::function<bool()> inFront_;
  std::mutex mutex_;  // one notification at a time
  bool initialised_ = false;
};

}  // namespace ixo::gtkhost
