/*
 * Thins out player messages under one mutex: consecutive repeats become a count, and the newest
 * error stays readable until it is cleared.
 */
#include "player/vlc_log.h"

#include <cstdlib>

#include "common/redact.h"

namespace ixo {

std::vector<std::string> VlcLogFilter::accept(VlcLogLevel level, const std::string& line,
                                              bool debug) {
  std::vector<std::string> out;
  if (level < VlcLogLevel::Warning && !debug) return out;
  std::lock_guard lock(mutex_);
  // Set before the repetition test, so a repeated error is stored again after clearLastError().
  if (level == VlcLogLevel::Error) lastError_ = line;
  if (line == lastLine_) {
    ++repeatCount_;
    return out;
  }
  // The count comes out only when a different line arrives: A, A, A, B gives A, then "repete 2
  // fois" and B together.
  if (repeatCount_ != 0)
    out.push_back("vlc (message precedent repete " + std::to_string(repeatCount_) + " fois)");
  lastLine_ = line;
  repeatCount_ = 0;
  out.push_back(std::string("vlc ") + (level == VlcLogLevel::Error ? "erreur" : "avert.") + " " +
                redactUrls(line));
  return out;
}

std::string VlcLogFilter::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

void VlcLogFilter::clearLastError() {
  std::lock_guard lock(mutex_);
  lastError_.clear();
}

bool vlcDebugEnabled() {
  static const bool enabled = std::getenv("IXO_VLC_DEBUG") != nullptr;
  return enabled;
}

}  // namespace ixo
