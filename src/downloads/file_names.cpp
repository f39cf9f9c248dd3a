#include "downloads/file_names.h"

#include "common/text.h"

namespace ixo {
namespace {

bool allowedUnit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u' ' || c == u'-' || c == u'.' || c == u'_';
}

constexpr std::size_t kMaxNameUnits = 120;

}  // namespace

std::u16string sanitizeFileName(std::string_view requested) {
  std::u16string name = utf8ToUtf16(requested);
  for (char16_t& c : name) {
    if (!allowedUnit(c)) c = u'_';
  }
  if (name.size() > kMaxNameUnits) name.erase(0, name.size() - kMaxNameUnits);
  const std::size_t start = name.find_first_not_of(u". ");
  name.erase(0, start == std::u16string::npos ? name.size() : start);
  if (name.empty()) name = u"video.mp4";
  return name;
}

std::u16string firstFreeName(const std::u16string& name,
                             const std::function<bool(const std::u16string&)>& isTaken) {
  if (!isTaken(name)) return name;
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
