// The names of downloaded files and the cleaning of the texts stored in the index.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace ixo {

// Steps 1-4 of naming: only ASCII letters, digits, space, "-", "." and "_" survive (every other
// UTF-16 unit becomes "_"), the last 120 units are kept, leading and trailing dots and spaces
// are removed (Windows drops trailing ones, so "Film." would be the file "Film"), an empty
// result becomes "video.mp4", and a Windows device name ("CON", "nul.mp4", "COM1 .txt", ...)
// gets a leading "_" because no file can have it. The same rule on every host, so that an index
// file moves between them.
std::u16string sanitizeFileName(std::string_view requested);

// The form under which Windows file systems compare names: ASCII letters folded to lower case
// and trailing dots and spaces removed. Two names with the same key are one file there; the
// downloads compare names this way on every host.
std::u16string fileNameKey(std::u16string_view name);

// The first free candidate: the name itself, then stem + " (n)" + extension for n = 2, 3, ...
// isTaken answers for one candidate. The search goes on past 998 until a free name is found,
// so an existing file is never overwritten.
std::u16string firstFreeName(const std::u16string& name,
                             const std::function<bool(const std::u16string&)>& isTaken);

// TAB, CR and LF each become a space; nothing else changes.
std::string cleanDownloadTitle(std::string_view title);

// TAB, CR and LF are removed (as URL parsers do), so that the address fits in an index line.
std::string cleanDownloadUrl(std::string_view url);

}  // namespace ixo
