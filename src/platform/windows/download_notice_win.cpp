#include "platform/windows/download_notice_win.h"

#include <condition_variable>
#include <mutex>

#include "common/text.h"

namespace ixo::winhost {
namespace {

constexpr UINT kIconId = 4242;

// The page's text in its clean desktop form (common/text.h), cut to at most capacity - 1 UTF-16
// units and ended; never between the two halves of a character beyond U+FFFF.
template <std::size_t N>
void copyCut(wchar_t (&field)[N], const std::string& utf8) {
  const std::u16string text = utf8ToUtf16(desktopText(utf8));
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<wchar_t>(text[i]);
  field[n] = L'\0';
}

}  // namespace

bool BalloonDownloadNotifier::windowInFront() {
  const HWND front = GetForegroundWindow();
  return front != nullptr && (front == mainWindow_ || GetAncestor(front, GA_ROOT) == mainWindow_);
}

void BalloonDownloadNotifier::showNotice(const std::string& title, const std::string& text) {
  if (!mainWindow_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = mainWindow_;
  data.uID = kIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
  data.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
  copyCut(data.szTip, "IXO TV");
  copyCut(data.szInfoTitle, title);
  copyCut(data.szInfo, text);
  data.dwInfoFlags = NIIF_INFO;
  options_.notifyIcon(NIM_DELETE, &data);  // an icon left by an earlier notice
  options_.notifyIcon(NIM_ADD, &data);
  const auto removeIcon = [this] {
    NOTIFYICONDATAW remove{};
    remove.cbSize = sizeof remove;
    remove.hWnd = mainWindow_;
    remove.uID = kIconId;
    options_.notifyIcon(NIM_DELETE, &remove);
  };
  const bool started = threads_.start([this, removeIcon](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock<std::mutex> lock(mutex);
    // Only close() wakes it early: the icon never outlives the notifier.
    woken.wait_for(lock, stop, std::chrono::milliseconds(options_.iconLifetimeMs), [] { return false; });
    removeIcon();
  });
  if (!started) removeIcon();  // an icon nothing would remove
}

}  // namespace ixo::winhost
