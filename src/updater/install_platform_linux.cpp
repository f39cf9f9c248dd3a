#include <cstdlib>
#include <string_view>
#include <system_error>

#include "os/process.h"
#include "updater/install_platform.h"
#include "updater/install_script.h"

namespace ixo::installplatform {
namespace fs = std::filesystem;

namespace {

// The first executable of that name on PATH (then /usr/bin), or an empty path.
fs::path findProgram(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  std::string dirs = std::string(path) + ":/usr/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const fs::path candidate = fs::path(dir) / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

const char* archiveName() { return "diver-linux.tar.gz"; }
const char* executableName() { return "ixotv"; }
const char* scriptName() { return "maj.sh"; }

bool extractArchive(const fs::path& archive, const fs::path& dest) {
  // bsdtar reads zip as well as every tar compression, like the system tar of Windows.
  const fs::path tool = findProgram("bsdtar");
  if (tool.empty()) return false;
  return os::runAndWait({tool.string(), "-xf", archive.string(), "-C", dest.string()}, 300000);
}

std::string scriptText(const ScriptPaths&) { return posixInstallScript(); }

bool startScript(const ScriptPaths& p) {
  return os::startDetached({"/bin/sh", p.script.string(), std::to_string(p.pid),
                            p.extracted.string(), p.app.string(), p.work.string(),
                            p.archive.string(), executableName()},
                           p.work);
}

}  // namespace ixo::installplatform
