// What each host's main window asks of the rest of the shell, the same on both hosts
// (ShellServices answers it). UI thread only.
#pragma once
#include <string>

#include "shell/media_session.h"
#include "shell/window_logic.h"

namespace ixo {

class WindowHooks {
 public:
  virtual ~WindowHooks() = default;
  // The window wants the video hidden (true) or allows it again (Player::setVideoHidden).
  virtual void setVideoHidden(bool hidden) = 0;
  // The window is closing: the player stops while the video surface still exists.
  virtual void shutdownPlayer() = 0;
  // A page event on its way to the page (the media session follows the player's).
  virtual void pageEvent(const std::string& json) = 0;
  // A media key or application command; false when it did nothing here (nothing plays, no next
  // item), so that the host may leave the key to the system or the page.
  virtual bool mediaRequest(const MediaRequest& request) = 0;
};

// The body of each host's event poster, on the UI thread: the media session follows the event
// first (through the hooks, once set), then the window logic decides what the host does with
// it (keep-awake, the log, the page).
inline WindowActions deliverPageEvent(WindowHooks* hooks, ShellWindowLogic& logic,
                                      const std::string& json, bool pageExists) {
  if (hooks != nullptr) hooks->pageEvent(json);
  return logic.deliverEvent(json, pageExists);
}

}  // namespace ixo
