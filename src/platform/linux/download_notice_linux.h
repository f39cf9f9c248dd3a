// The notice of a finished download outside the page: a desktop notification. Without a
// notification service (or a session bus) nothing is shown and nothing fails.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "downloads/download_notifier.h"

namespace ixo::gtkhost {

class DesktopDownloadNotifier final : public DownloadNotifier {
 public:
  // inFront answers from any thread without waiting for the UI thread.
  explicit DesktopDownloadNotifier(std::function<bool()> inFront);

  bool windowInFront() override { return inFront_(); }
  // Returns at once: the notification service is called on a thread of the notice's own, so a
  // slow or stuck service never holds up the transfer (and the download manager's lock).
  void showNotice(const std::string& title, const std::string& text) override;

 private:
  struct Service;  // the notification library's state, shared with the notice threads
  std::function<bool()> inFront_;
  std::shared_ptr<Service> service_;
};

}  // namespace ixo::gtkhost
