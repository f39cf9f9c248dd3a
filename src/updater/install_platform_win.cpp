#include <windows.h>

#include <fstream>
#include <system_error>

#include "common/text.h"
#include "os/process.h"
#include "updater/install_platform.h"
#include "updater/install_script.h"

namespace ixo::installplatform {
namespace fs = std::filesystem;

namespace {

// The system directory + "\" + the tool's file name, as UTF-8.
std::string systemToolPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH + 1] = {};
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return {};
  const std::wstring full = std::wstring(dir, n) + L"\\" + name;
  return utf16ToUtf8(std::u16string(full.begin(), full.end()));
}

std::string utf8Of(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

const char* archiveName() { return "diver-windows.zip"; }
const char* executableName() { return "DivER.exe"; }
const char* scriptName() { return "maj.cmd"; }

bool extractArchive(const fs::path& archive, const fs::path& dest) {
  const std::string tar = systemToolPath(L"tar.exe");
  if (tar.empty()) return false;
  return os::runAndWait({tar, "-xf", utf8Of(archive), "-C", utf8Of(dest)}, 300000);
}

EntryRead readArchiveEntry(const fs::path& archive, const std::string& name, std::size_t maxBytes,
                           const fs::path& scratch, std::string& out) {
  const std::string tar = systemToolPath(L"tar.exe");
  if (tar.empty()) return EntryRead::Unreadable;
  const fs::path folder = scratch / "manifeste";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  // tar fails for a name the archive does not hold: then only the file's absence tells.
  os::runAndWait({tar, "-xf", utf8Of(archive), "-C", utf8Of(folder), name}, 300000);
  const fs::path file = folder / name;
  EntryRead result = EntryRead::Absent;
  if (fs::exists(fs::symlink_status(file, ec))) {
    result = EntryRead::Unreadable;
    const auto size = fs::is_regular_file(fs::symlink_status(file, ec)) ? fs::file_size(file, ec) : maxBytes + 1;
    if (!ec && size <= maxBytes) {
      std::ifstream in(file, std::ios::binary);  // closed before the folder is removed
      out.assign(size, '\0');
      if (in.read(out.data(), static_cast<std::streamsize>(size)) && in.peek() == EOF) result = EntryRead::Found;
    }
  }
  fs::remove_all(folder, ec);
  return result;
}

std::string scriptText(const ScriptPaths& p) {
  return buildMajCmd(p.pid, utf8Of(p.work), utf8Of(p.extracted), utf8Of(p.archive), utf8Of(p.app));
}

bool startScript(const ScriptPaths& p) {
  const std::string cmd = systemToolPath(L"cmd.exe");
  if (cmd.empty()) return false;
  // The script is named relative to its folder, which becomes the current folder: no path
  // reaches cmd.exe's command line, where "%" and quotes could change what it runs.
  // /d skips the AutoRun commands of the registry.
  const std::u16string line = utf8ToUtf16("\"" + cmd + "\" /d /c .\\" + scriptName());
  std::wstring mutableLine(line.begin(), line.end());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, p.work.c_str(), &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace ixo::installplatform
