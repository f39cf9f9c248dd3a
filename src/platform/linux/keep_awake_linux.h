// Keeps the screen on while a video plays: an inhibit request to the session's screen saver
// (org.freedesktop.ScreenSaver). Does nothing where the session has no bus or no such service.
#pragma once
#include <cstdint>

namespace ixo::gtkhost {

class KeepAwake {
 public:
  KeepAwake() = default;
  ~KeepAwake();  // releases a request still held
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // true: ask the screen saver to stay off; false: release that request. Repeats are cheap.
  // UI thread.
  void set(bool on);
  bool held() const { return held_; }

 private:
  bool held_ = false;
  std::uint32_t cookie_ = 0;
};

}  // namespace ixo::gtkhost
