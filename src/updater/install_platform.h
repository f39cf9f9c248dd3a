// The steps of an install that differ per platform: names, extraction and the replacement
// script. Linux: install_platform_linux.cpp (libarchive, /bin/sh, cp). Windows:
// install_platform_win.cpp (tar.exe, cmd.exe, maj.cmd, robocopy).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace ixo::installplatform {

// File name of the downloaded archive in the work folder.
const char* archiveName();
// The program at the top of the archive's tree, started after the copy.
const char* executableName();
// File name of the replacement script in the work folder.
const char* scriptName();

// Extracts the archive (zip or tar) into dest; false when it cannot be read or holds an entry
// that would land outside dest. Windows: tar.exe, false when it is missing, fails or runs longer
// than 5 minutes.
bool extractArchive(const std::filesystem::path& archive, const std::filesystem::path& dest);

enum class EntryRead { Found, Absent, Unreadable };

// Reads one file at the top of the archive (name as "manifeste.txt"; "./manifeste.txt" in a tar
// counts too) into out, without extracting the rest. Unreadable: the archive cannot be read, or
// the entry is not a file or is larger than maxBytes. Windows: tar.exe extracts that one entry
// into scratch/"manifeste", which is removed afterwards.
EntryRead readArchiveEntry(const std::filesystem::path& archive, const std::string& name, std::size_t maxBytes,
                           const std::filesystem::path& scratch, std::string& out);

struct ScriptPaths {
  std::uint32_t pid = 0;  // the shell's process, waited for
  std::filesystem::path work, extracted, archive, app, script;
};

// The script's bytes.
std::string scriptText(const ScriptPaths& paths);
// Starts the written script detached, with the work folder as its current folder.
bool startScript(const ScriptPaths& paths);

}  // namespace ixo::installplatform
