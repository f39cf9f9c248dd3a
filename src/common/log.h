// The shell's one log file. Any thread may log; nothing is written until the host opens it.
#pragma once
#include <filesystem>

namespace ixo {

// The size above which the log is emptied when it is opened (a file of exactly this size is
// appended to).
inline constexpr std::uintmax_t kLogTruncateAbove = 2097152;

// Opens the log for appending (created if missing, emptied first when larger than
// kLogTruncateAbove). Returns false when it cannot be opened: the shell then runs without a log.
bool logOpen(const std::filesystem::path& file);
void logClose();
bool logIsOpen();

// printf-style. The message is cut to 1023 bytes and written as one line
// "HH:MM:SS.mmm message\r\n" in local time, in one write under the log lock. Every address in
// it loses its user information (cutUserInfo) and every control character becomes "?", so
// that no value can forge a line or leave a password in the log.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void logMessage(const char* format, ...);

}  // namespace ixo
