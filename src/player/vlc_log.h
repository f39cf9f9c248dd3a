// What reaches the shell log from libVLC's own messages, and the last error line kept for the
// "error" event. Called on libVLC's threads; one lock guards the three fields.
#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace ixo {

// libVLC's levels (libvlc_log_level).
enum class VlcLogLevel { Debug = 0, Notice = 2, Warning = 3, Error = 4 };

class VlcLogFilter {
 public:
  // Handles one message ("module: text"): returns the log lines to write, in order (none for a
  // repetition of the previous line or a message below warning level without debugging).
  std::vector<std::string> accept(VlcLogLevel level, const std::string& line, bool debug);

  std::string lastError() const;
  void clearLastError();

 private:
  mutable std::mutex mutex_;  // guards lastError_, lastLine_, repeatCount_
  std::string lastError_;
  std::string lastLine_;
  int repeatCount_ = 0;
};

// True when IXO_VLC_DEBUG exists (read once per process).
bool vlcDebugEnabled();

}  // namespace ixo
