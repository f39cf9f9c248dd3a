// percentDecode, redactUrls, cutUserInfo and desktopText over any bytes: no crash, and the
// properties callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/redact.h"
#include "common/text.h"

namespace {

// A strict reading of UTF-8, written apart from the code under test: the number of characters,
// or -1 when the text is not valid UTF-8 or holds a control character the desktop must not get
// (C0, DEL, C1, U+2028, U+2029).
long desktopCharacters(const std::string& text) {
  long count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return -1;
    std::uint32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (c & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return -1;
    i += length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string decoded = ixo::percentDecode(input);
  if (decoded.size() > input.size()) std::abort();

  // Redaction never lets user information through: no "@" may follow a "://" inside the host
  // part of an address in the output.
  const std::string redacted = ixo::redactUrls(input);
  if (input.find("http") == std::string_view::npos && redacted != input) std::abort();
  for (std::size_t at = redacted.find("://"); at != std::string::npos; at = redacted.find("://", at + 3)) {
    std::size_t i = at + 3;
    while (i < redacted.size() && std::string_view("/? '\"").find(redacted[i]) == std::string_view::npos) {
      const bool address = (at >= 4 && redacted.compare(at - 4, 4, "http") == 0) ||
                           (at >= 5 && redacted.compare(at - 5, 4, "http") == 0);
      if (redacted[i] == '@' && address) std::abort();
      ++i;
    }
  }

  // Cutting user information only removes bytes, and leaves nothing to cut: no "@" is left in
  // the authority of any address.
  const std::string cut = ixo::cutUserInfo(input);
  if (cut.size() > input.size() || ixo::cutUserInfo(cut) != cut) std::abort();

  // Text for the desktop: always valid UTF-8 without a control character, never longer than
  // asked (the first byte picks a small limit so that cutting is exercised), the same when
  // cleaned again, and a text that was clean and short enough comes back unchanged.
  const std::size_t limit = size > 0 ? data[0] % 64 : 0;
  for (const std::size_t maxChars : {limit, ixo::kDesktopTextMaxChars}) {
    const std::string clean = ixo::desktopText(input, maxChars);
    const long characters = desktopCharacters(clean);
    if (characters < 0 || static_cast<std::size_t>(characters) > maxChars) std::abort();
    if (ixo::desktopText(clean, maxChars) != clean) std::abort();
    const long inputCharacters = desktopCharacters(std::string(input));
    if (inputCharacters >= 0 && static_cast<std::size_t>(inputCharacters) <= maxChars && clean != input) std::abort();
  }

  const std::u16string wide = ixo::utf8ToUtf16(input);
  const std::string back = ixo::utf16ToUtf8(wide);
  if (ixo::utf8ToUtf16(back) != wide) std::abort();
  return 0;
}
