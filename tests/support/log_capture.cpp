/*
 * Points the shell log at a temporary file of its own and reads that file back as raw text or as
 * separate messages. The log is one for the whole process, so captures must not overlap.
 */
#include "log_capture.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "common/log.h"

namespace ixo::test {

LogCapture::LogCapture() {
  // Unique across the processes that run tests side by side, and across captures in one.
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  file_ = std::filesystem::temp_directory_path() /
          ("ixo-test-log-" + std::to_string(stamp) + "-" + std::to_string(counter++) + ".log");
  std::filesystem::remove(file_);
  logOpen(file_);
}

LogCapture::~LogCapture() {
  // Closed before the removal, since Windows can refuse to delete an open file.
  logClose();
  std::error_code ec;
  std::filesystem::remove(file_, ec);
}

std::string LogCapture::contents() const {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> LogCapture::messages() const {
  std::istringstream in(contents());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // For "12:34:56.789 hi" plus CR, 16 characters, this keeps 16 - 14 = 2 from position 13: "hi".
    const bool wellFormed = line.size() >= 14 && line[12] == ' ' && line.back() == '\r';
    lines.push_back(wellFormed ? line.substr(13, line.size() - 14) : "<malformed> " + line);
  }
  return lines;
}

}  // namespace ixo::test
