// Extraction of the update archive inside the shell's process (Linux), with libarchive: zip and
// tar in any compression it reads. Nothing outside the destination folder is ever written.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace ixo {

// Extracts every entry of the archive under dest (which exists). The whole archive is refused
// (false) when it cannot be read or when any entry could reach outside dest: an absolute name,
// a ".." component, a hard link whose target is such a name, a symbolic link whose target is
// absolute or climbs with "..", or an entry that is neither a file, a folder nor a link.
// Entries already written before a refused one stay (the caller clears the folder).
bool extractArchive(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Reads the regular file named name at the top of the archive ("./" before it allowed) into
// out: 1 found, 0 absent, -1 unreadable (the archive, or an entry that is not a file or is
// larger than maxBytes, which is never read whole).
int readArchiveEntry(const std::filesystem::path& archive, std::string_view name, std::size_t maxBytes,
                     std::string& out);

// The name rule above for one entry name or link target: relative, no ".." component.
bool staysInside(std::string_view name);

}  // namespace ixo
