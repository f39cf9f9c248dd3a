/*
 * Turns WebVTT text into numbered SubRip cues and picks the folder and name of the file that holds
 * them. The text is cut into line views, then one forward pass looks for timing lines; each
 * accepted one takes the lines after it, up to an empty line, as its text. Times are rewritten
 * character by character and never checked as numbers.
 */
#include "player/webvtt_srt.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace ixo {
namespace {

// The views point into text, which must outlive them. Text ending in a line feed gives a last
// empty line: "a\n" yields "a" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find('\n', begin);
    std::string_view line =
        text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return lines;
}

// Skips leading spaces and tabs and cuts at the next space or tab.
std::string_view firstWord(std::string_view part) {
  const std::size_t begin = part.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  part.remove_prefix(begin);
  return part.substr(0, part.find_first_of(" \t"));
}

// A single colon means the hours were left out: "01:02.500" becomes "00:01:02,500".
std::string normaliseTime(std::string_view time) {
  std::string out;
  std::size_t colons = 0;
  for (char c : time) colons += c == ':' ? 1 : 0;
  if (colons == 1) out = "00:";
  for (char c : time) out.push_back(c == '.' ? ',' : c);
  return out;
}

}  // namespace

std::string webVttToSrt(std::string_view vtt) {
  const std::vector<std::string_view> lines = splitLines(vtt);
  std::string out;
  int cue = 0;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i++];
    const std::size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos) continue;  // header, identifier, NOTE, stray text
    const std::string_view start = firstWord(line.substr(0, arrow));
    const std::string_view end = firstWord(line.substr(arrow + 3));
    // A cue refused here uses up no number; its text lines then go through the outer loop as stray
    // text.
    if (start.empty() || end.empty()) continue;
    ++cue;
    out += std::to_string(cue);
    out += '\n';
    out += normaliseTime(start);
    out += " --> ";
    out += normaliseTime(end);
    out += '\n';
    // Inside a cue, a line holding "-->" is copied as text, since only an empty line ends the cue.
    while (i < lines.size() && !lines[i].empty()) {
      out += lines[i++];
      out += '\n';
    }
    out += '\n';
    if (i < lines.size()) ++i;  // the empty line that ended the cue
  }
  return out;
}

std::string srtFileContent(std::string_view vtt) { return "\xEF\xBB\xBF" + webVttToSrt(vtt); }

std::filesystem::path subtitleFolder(const std::filesystem::path& dataDir) {
  auto usable = [](const std::filesystem::path& folder) {
    // The error_code overload makes a failed lookup count as "not usable" instead of throwing.
    std::error_code error;
    return folder.is_absolute() && std::filesystem::is_directory(folder, error);
  };
#ifndef _WIN32
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && usable(runtime))
    return std::filesystem::path(runtime) / "IXO TV";
#endif
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (!error && usable(temp)) return temp / "IXO TV";
  if (dataDir.empty()) return {};
  return std::filesystem::absolute(dataDir / "sous-titres", error);
}

// The remainder of a negative counter is negative, hence the added 8: -3 gives 5, and 9 gives 1.
// Eight names are reused in turn.
std::string subtitleFileName(std::int32_t counter) {
  return "sous-titre-" + std::to_string(((counter % 8) + 8) % 8) + ".srt";
}


}  // namespace ixo
