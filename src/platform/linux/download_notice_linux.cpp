#include "platform/linux/download_notice_linux.h"

#include <libnotify/notify.h>

#include <mutex>

#include "common/shell_constants.h"
#include "platform/linux/session_bus_linux.h"

namespace ixo::gtkhost {

namespace {

constexpr int kNoticeTimeoutMs = 20000;  // the notice goes away after 20 seconds

}  // namespace

struct DesktopDownloadNotifier::Service {
  std::mutex mutex;  // one notification at a time
  bool initialised = false;
  ~Service() {
    if (initialised) notify_uninit();
  }

  void show(const std::string& title, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (sessionBusIfPresent() == nullptr) return;
    if (!initialised) initialised = notify_init(kAppTitle) != FALSE;
    if (!initialised) return;
    NotifyNotification* notice = notify_notification_new(title.c_str(), text.c_str(), "ixotv");
    notify_notification_set_timeout(notice, kNoticeTimeoutMs);
    notify_notification_show(notice, nullptr);  // no notification service: silently nothing
    g_object_unref(notice);
  }
};

DesktopDownloadNotifier::DesktopDownloadNotifier(std::function<bool()> inFront)
    : inFront_(std::move(inFront)), service_(std::make_shared<Service>()) {}

void DesktopDownloadNotifier::showNotice(const std::string& title, const std::string& text) {
  threads_.start([service = service_, title, text](std::stop_token stop) {
    if (!stop.stop_requested()) service->show(title, text);
  });
}

}  // namespace ixo::gtkhost
