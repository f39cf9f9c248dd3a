#include "platform/linux/download_notice_linux.h"

#include <libnotify/notify.h>

#include "common/shell_constants.h"
#include "platform/linux/session_bus_linux.h"

namespace ixo::gtkhost {

namespace {

constexpr int kNoticeTimeoutMs = 20000;  // the notice goes away after 20 seconds

}  // namespace

DesktopDownloadNotifier::DesktopDownloadNotifier(std::function<bool()> inFront)
    : inFront_(std::move(inFront)) {}

DesktopDownloadNotifier::~DesktopDownloadNotifier() {
  if (initialised_) notify_uninit();
}

// Runs on the transfer thread that finished: the D-Bus call never waits for the UI thread.
void DesktopDownloadNotifier::showNotice(const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sessionBusIfPresent() == nullptr) return;
  if (!initialised_) initialised_ = notify_init(kAppTitle) != FALSE;
  if (!initialised_) return;
  NotifyNotification* notice = notify_notification_new(title.c_str(), text.c_str(), "ixotv");
  notify_notification_set_timeout(notice, kNoticeTimeoutMs);
  notify_notification_show(notice, nullptr);  // no notification service: silently nothing
  g_object_unref(notice);
}

}  // namespace ixo::gtkhost
