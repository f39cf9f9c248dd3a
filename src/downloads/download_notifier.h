// What the download manager asks of the host when a download has finished: whether the
// shell's window is in front, and showing a notice outside the page (Windows: a balloon from a
// temporary notification-area icon; Linux: a desktop notification).
//
// Both are called on a transfer thread while the download manager's lock is held: they must
// answer without waiting for the UI thread (which may itself be waiting for that lock).
#pragma once
#include <string>

namespace ixo {

class DownloadNotifier {
 public:
  virtual ~DownloadNotifier() = default;
  // True when the shell's window, or a window whose root is the shell's window, is in front.
  virtual bool windowInFront() = 0;
  // Shows the notice; the host cuts the text where its notice has a length limit.
  virtual void showNotice(const std::string& title, const std::string& text) = 0;
  // Ends the threads the notices run on and waits for them (ShellServices::stop, once the
  // downloads have stopped); a notifier without threads of its own has nothing to do.
  virtual void close() {}
};

}  // namespace ixo
