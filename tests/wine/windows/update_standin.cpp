// Stand-ins for the programs an update install starts, chosen by this program's file name:
// - "tar.exe": Wine has no tar.exe, so the updater test puts this copy in the system folder.
//   It takes the updater's "-xf <archive> -C <folder> [name]" and extracts ustar archives, or only
//   the entry of that name (exit code 1 when there is none, as tar's "not found in archive"):
//   regular files and folders; other entries, names with ".." or absolute names are refused with
//   exit code 2.
// - "DivER.exe": the program the install script starts; it writes "started.txt" beside itself
//   with its current folder (UTF-8), so a test sees that the script ran and where.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

int extract(const fs::path& archive, const fs::path& dest, const std::string& only) {
  std::ifstream in(archive, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) return 2;
  std::size_t at = 0;
  bool any = false;
  bool found = false;
  while (at + 512 <= bytes.size()) {
    const char* h = bytes.data() + at;
    if (h[0] == '\0') return !any ? 2 : only.empty() || found ? 0 : 1;  // the end-of-archive blocks
    if (std::memcmp(h + 257, "ustar", 5) != 0) return 2;
    const std::string prefix(h + 345, strnlen(h + 345, 155));
    const std::string base(h, strnlen(h, 100));
    const std::string name = prefix.empty() ? base : prefix + "/" + base;
    const std::size_t size = std::strtoull(std::string(h + 124, 12).c_str(), nullptr, 8);
    const fs::path relative = fs::u8path(name);
    if (name.empty() || relative.is_absolute() || relative.has_root_name() || name.find("..") != std::string::npos)
      return 2;
    at += 512;
    const bool wanted = only.empty() || name == only;
    found = found || (wanted && !only.empty());
    if (!wanted) {
      if (h[156] != '5') at += (size + 511) / 512 * 512;
    } else if (h[156] == '5') {
      fs::create_directories(dest / relative);
    } else if (h[156] == '0' || h[156] == '\0') {
      if (at + size > bytes.size()) return 2;
      fs::create_directories((dest / relative).parent_path());
      std::ofstream out(dest / relative, std::ios::binary | std::ios::trunc);
      out.write(bytes.data() + at, static_cast<std::streamsize>(size));
      if (!out) return 2;
      at += (size + 511) / 512 * 512;
    } else {
      return 2;
    }
    any = true;
  }
  return 2;  // cut short
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path me = self;
  if (_wcsicmp(me.filename().c_str(), L"tar.exe") == 0) {
    if ((argc != 5 && argc != 6) || std::wcscmp(argv[1], L"-xf") != 0 || std::wcscmp(argv[3], L"-C") != 0) return 2;
    const auto only = argc == 6 ? fs::path(argv[5]).u8string() : std::u8string();
    return extract(argv[2], argv[4], std::string(only.begin(), only.end()));
  }
  const auto cwd = fs::current_path().u8string();
  std::ofstream(me.parent_path() / L"started.txt", std::ios::binary) << std::string(cwd.begin(), cwd.end());
  return 0;
}
