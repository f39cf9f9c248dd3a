#include "platform/linux/download_notice_linux.h"

#include <libnotify/notify.h>

#include <mutex>

#include "common/shell_constants.h"
#include "common/text.h"
#include "platform/linux/session_bus_linux.h"

namespace ixo::gtkhost {

namespace {

constexpr int kNoticeTimeoutMs = 20000;  // the notice goes away after 20 seconds

// Whether the notification service reads markup in a notice's body ("body-markup"): then "&",
// "<" and ">" must be written as entities to show as themselves; a service without it shows
// the body as it is.
bool bodyTakesMarkup() {
  GList* capabilities = notify_get_server_caps();
  const bool markup =
      g_list_find_custom(capabilities, "body-markup", reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
  g_list_free_full(capabilities, g_free);
  return markup;
}

std::string escapeBodyMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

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
    // The title of a download is the page's text: shown as it is, whatever it holds.
    const std::string summary = desktopText(title);
    std::string body = desktopText(text);
    if (bodyTakesMarkup()) body = escapeBodyMarkup(body);
    NotifyNotification* notice = notify_notification_new(summary.c_str(), body.c_str(), "ixotv");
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
