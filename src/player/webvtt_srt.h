// WebVTT text -> SubRip text, and the names of the temporary subtitle files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ixo {

// Converts WebVTT cues to SRT: numbered cues, "HH:MM:SS,mmm --> HH:MM:SS,mmm" timings (cue
// settings dropped), text lines copied as they are, lines ended by LF. Headers, identifiers,
// NOTE/STYLE blocks and cues with an empty start or end time are left out.
std::string webVttToSrt(std::string_view vtt);

// The UTF-8 byte order mark followed by the SRT text: the content of the subtitle file.
std::string srtFileContent(std::string_view vtt);

// The folder of the temporary subtitle files: "IXO TV" in the user's temporary folder. On
// POSIX systems the user's private runtime folder (XDG_RUNTIME_DIR) is preferred to the shared
// /tmp, where another user could plant the folder or a link in our place. Only an absolute
// path to a folder that exists is taken (libVLC reads the file by its absolute address); when
// neither is one, "sous-titres" in dataDir; empty when dataDir is empty too.
std::filesystem::path subtitleFolder(const std::filesystem::path& dataDir = {});

// "sous-titre-<n>.srt" with n = counter modulo 8 (counter already incremented by the caller).
std::string subtitleFileName(std::int32_t counter);


}  // namespace ixo
