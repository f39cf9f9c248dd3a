// The notice of a finished download outside the page: a desktop notification. Without a
// notification service (or a session bus) nothing is shown and nothing fails.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "common/task_threads.h"
#include "downloads/download_notifier.h"

namespace ixo::gtkhost {

class DesktopDownloadNotifier final : public DownloadNotifier {
 public:
  // inFront answers from any thread without waiting for the UI thread.
  explicit DesktopDownloadNotifier(std::function<bool()> inFront);

  bool windowInFront() override { return inFront_(); }
  // Returns at once: the notification service is called on a thread of the notifier's own, so
  // a slow or stuck service never holds up the transfer (and the download manager's lock).
  // When no thread can start, the notice is not shown.
  void showNotice(const std::string& title, const std::string& text) override;
  // Waits for a notice being handed to the service; one not yet handed over is dropped.
  void close() override { threads_.stop(); }

 private:
  struct Service;  // the notification library's state, shared with the notice threads
  std::function<bool()> inFront_;
  std::shared_ptr<Service> service_;
  TaskThreads threads_;  // last: its threads use the service
};

}  // namespace ixo::gtkhost
