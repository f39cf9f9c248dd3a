/*
 * Starts programs through CreateProcessW, which takes a single command line, so the argument list
 * is first converted to UTF-16, quoted where needed and joined. No application name is passed, so
 * Windows takes the program from the first token of that line. Both ways of starting inherit no
 * handles; one waits for the exit code, the other lets go of the program at once.
 */
#include "os/process.h"

#include <windows.h>

#include "common/text.h"

namespace ixo::os {
namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds a space, a tab or
// a quote (or is empty); backslashes before a quote are doubled.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  // Trailing backslashes are already in the output once; adding them again doubles them, so the
  // closing quote is not read as an escaped one. An argument ending in one backslash ends in two
  // before the quote.
  out.append(backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& a : argv) {
    // quoteArgument() turns even an empty argument into two quotes, so the line is empty just
    // before the first one.
    if (!line.empty()) line.push_back(L' ');
    const std::u16string wide = utf8ToUtf16(a);
    line += quoteArgument(std::wstring(wide.begin(), wide.end()));
  }
  return line;
}

}  // namespace

bool runAndWait(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty()) return false;
  // CreateProcessW may write into the command line, so it needs a buffer that can be changed.
  std::wstring line = commandLine(argv);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return false;
  const DWORD wait = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutMs));
  DWORD code = 1;
  if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The wait result is tested as well, because a program that ends with 0 just after the limit
  // must still count as late.
  return wait == WAIT_OBJECT_0 && code == 0;
}

bool startDetached(const std::vector<std::string>& argv, const std::filesystem::path& workDir) {
  if (argv.empty()) return false;
  std::wstring line = commandLine(argv);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, workDir.c_str(), &si, &pi))
    return false;
  // Closing the handles drops our references and does not end the program.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace ixo::os
