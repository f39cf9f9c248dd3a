/*
 * Linux side of the install steps: archive work is passed to the libarchive functions in this
 * process, and the replacement is left to a shell script run detached. The script text is the same
 * for every install, so the paths reach it only through startScript.
 */
#include "os/process.h"
#include "updater/archive_extract.h"
#include "updater/install_platform.h"
#include "updater/install_script.h"

namespace ixo::installplatform {
namespace fs = std::filesystem;

const char* archiveName() { return "diver-linux.tar.gz"; }
const char* executableName() { return "ixotv"; }
const char* scriptName() { return "maj.sh"; }

bool extractArchive(const fs::path& archive, const fs::path& dest) {
  // In this process: no tool to find, zip and every tar compression alike.
  return ixo::extractArchive(archive, dest);
}

// The scratch folder goes unused, since the entry is read straight into memory.
EntryRead readArchiveEntry(const fs::path& archive, const std::string& name, std::size_t maxBytes,
                           const fs::path&, std::string& out) {
  switch (ixo::readArchiveEntry(archive, name, maxBytes, out)) {
    case 1: return EntryRead::Found;
    case 0: return EntryRead::Absent;
    default: return EntryRead::Unreadable;
  }
}

std::string scriptText(const ScriptPaths&) { return posixInstallScript(); }

// The order is a contract with the script: after the script's own path, the pid becomes $1 and the
// executable name $6.
bool startScript(const ScriptPaths& p) {
  return os::startDetached({"/bin/sh", p.script.string(), std::to_string(p.pid),
                            p.extracted.string(), p.app.string(), p.work.string(),
                            p.archive.string(), executableName()},
                           p.work);
}

}  // namespace ixo::installplatform
