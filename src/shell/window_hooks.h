// What each host's main window asks of the rest of the shell, the same on both hosts
// (ShellServices answers it). UI thread only.
#pragma once

namespace ixo {

class WindowHooks {
 public:
  virtual ~WindowHooks() = default;
  // The window wants the video hidden (true) or allows it again (Player::setVideoHidden).
  virtual void setVideoHidden(bool hidden) = 0;
  // The window is closing: the player stops while the video surface still exists.
  virtual void shutdownPlayer() = 0;
};

}  // namespace ixo
