#include "common/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "common/redact.h"

#ifdef _WIN32
#include <share.h>
#endif

namespace ixo {
namespace {

// The lock guards the file pointer and every write through it. `open` lets logMessage return
// without formatting while no log is open.
std::mutex gLock;
std::FILE* gFile = nullptr;
std::atomic<bool> gOpen{false};

std::FILE* openFile(const std::filesystem::path& file, bool truncate) {
#ifdef _WIN32
  // Others may read the log while the shell runs, but not write it.
  return _wfsopen(file.c_str(), truncate ? L"wb" : L"ab", _SH_DENYWR);
#else
  return std::fopen(file.c_str(), truncate ? "wb" : "ab");
#endif
}

std::tm localTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

// Values the page supplies reach the log: a CR LF in them must not start a forged line, and a
// password in an address of any scheme must not be written.
std::string loggableText(std::string_view message) {
  std::string text = cutUserInfo(message);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

bool logOpen(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  const bool truncate = !ec && size > kLogTruncateAbove;
  std::FILE* f = openFile(file, truncate);
  if (!f) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);  // one write per line, nothing held back in a buffer
  std::lock_guard lock(gLock);
  if (gFile) std::fclose(gFile);
  gFile = f;
  gOpen = true;
  return true;
}

void logClose() {
  std::lock_guard lock(gLock);
  gOpen = false;
  if (gFile) std::fclose(gFile);
  gFile = nullptr;
}

bool logIsOpen() { return gOpen; }

void logMessage(const char* format, ...) {
  if (!gOpen) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (n < 0) return;
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof message - 1);
  const std::string text = loggableText(std::string_view(message, length));

  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm tm = localTime(std::chrono::system_clock::to_time_t(now));
  char line[1100];
  const int len = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d %s\r\n", tm.tm_hour, tm.tm_min,
                                tm.tm_sec, static_cast<int>(ms), text.c_str());
  if (len < 0) return;

  std::lock_guard lock(gLock);
  if (gFile) std::fwrite(line, 1, static_cast<std::size_t>(len), gFile);
}

}  // namespace ixo
