/*
 * Turns text supplied with a download into strings that can be stored: a name fit for a file, a
 * key for comparing names, a free variant of a taken name, and title and address without the
 * index's separator characters. The functions are pure and share no state; sanitizeFileName and
 * the device test both build on the same trimming of trailing dots and spaces.
 */
#include "downloads/file_names.h"

#include "common/text.h"

namespace ixo {
namespace {

bool allowedUnit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u' ' || c == u'-' || c == u'.' || c == u'_';
}

constexpr std::size_t kMaxNameUnits = 120;

char16_t asciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Returns a view into the caller's string, so that string must outlive it. A name made only of
// dots and spaces gives an empty view.
std::u16string_view withoutTrailingDotsAndSpaces(std::u16string_view name) {
  const std::size_t end = name.find_last_not_of(u". ");
  return name.substr(0, end == std::u16string_view::npos ? 0 : end + 1);
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 open a device whatever extension follows them, and
// spaces before the extension do not change that.
bool isDeviceName(std::u16string_view name) {
  // Cut at the first dot, then folded: "COM1 .txt" gives "COM1 ", whose key is "com1".
  const std::u16string base = fileNameKey(name.substr(0, name.find(u'.')));
  for (const char16_t* device : {u"con", u"prn", u"aux", u"nul"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, u"com") == 0 || base.compare(0, 3, u"lpt") == 0) &&
         base[3] >= u'0' && base[3] <= u'9';
}

}  // namespace

std::u16string sanitizeFileName(std::string_view requested) {
  std::u16string name = utf8ToUtf16(requested);
  for (char16_t& c : name) {
    if (!allowedUnit(c)) c = u'_';
  }
  // Cut from the front so that the extension survives. This comes before the trimming because the
  // cut can expose a dot or space at the new start.
  if (name.size() > kMaxNameUnits) name.erase(0, name.size() - kMaxNameUnits);
  const std::size_t start = name.find_first_not_of(u". ");
  name.erase(0, start == std::u16string::npos ? name.size() : start);
  name.resize(withoutTrailingDotsAndSpaces(name).size());
  if (name.empty()) name = u"video.mp4";
  // Tested last, on the trimmed name. The added "_" may make the result 121 units long.
  if (isDeviceName(name)) name.insert(0, u"_");
  return name;
}

std::u16string fileNameKey(std::u16string_view name) {
  std::u16string key(withoutTrailingDotsAndSpaces(name));
  for (char16_t& c : key) c = asciiLower(c);
  return key;
}

std::u16string firstFreeName(const std::u16string& name,
                             const std::function<bool(const std::u16string&)>& isTaken) {
  if (!isTaken(name)) return name;
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (2).gz". The loop ends only
  // when isTaken returns false.
  const std::size_t dot = name.rfind(u'.');
  const std::u16string stem = dot == std::u16string::npos ? name : name.substr(0, dot);
  const std::u16string extension = dot == std::u16string::npos ? u"" : name.substr(dot);
  for (unsigned long long n = 2;; ++n) {
    const std::string digits = std::to_string(n);
    std::u16string candidate = stem + u" (" + std::u16string(digits.begin(), digits.end()) + u")" +
                               extension;
    if (!isTaken(candidate)) return candidate;
  }
}

std::string cleanDownloadTitle(std::string_view title) {
  std::string out(title);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string cleanDownloadUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace ixo
