// The scripts that replace the installed program once the shell has ended.
#pragma once
#include <cstdint>
#include <string>

namespace ixo {

// maj.cmd (Windows): UTF-8 without byte-order mark, nine lines each ended by CR LF. Paths are
// UTF-8; "%" in them is doubled so that cmd.exe never expands anything inside a path.
std::string buildMajCmd(std::uint32_t pid, const std::string& workDir, const std::string& newDir,
                        const std::string& archive, const std::string& appDir);

// The POSIX shell script (Linux). It embeds no path: everything arrives as arguments
// (pid, extracted tree, installation folder, work folder, archive, executable name), so no
// path can change what it does. It waits for the pid to end, copies the tree over the
// installation folder (modes kept, so the new executable stays executable) (5 tries one second apart; "echec.txt" in the work folder records a
// failed copy), starts the executable from the installation folder with the work folder as its
// current folder, and removes the extracted tree and the archive.
const std::string& posixInstallScript();

}  // namespace ixo
