// Text helpers shared by every component: UTF-8 <-> UTF-16, percent-decoding, ASCII case rules.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ixo {

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD; an empty text gives an empty text.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Text of the page on its way to the desktop (media controls, notifications), so that no page
// can break their layout or lose its text there: valid UTF-8 (each invalid sequence, an encoded
// lone surrogate included, becomes U+FFFD); each run of control characters (C0 with NUL, DEL,
// C1, the line and paragraph separators) becomes one space, none at the start or the end; at
// most maxChars characters, a longer text being cut between two characters and ending with "…".
inline constexpr std::size_t kDesktopTextMaxChars = 1000;
std::string desktopText(std::string_view text, std::size_t maxChars = kDesktopTextMaxChars);

// "%" followed by two hexadecimal digits (either case) becomes that byte; every other byte,
// "+" and a "%" without two hexadecimal digits after it included, is copied unchanged.
std::string percentDecode(std::string_view text);

// ASCII-only case rules: bytes outside A-Z / a-z are compared and copied as they are.
char asciiLower(char c);
std::string asciiLower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istartsWith(std::string_view text, std::string_view prefix);
// Index of the first case-insensitive occurrence of needle in text, or npos.
std::size_t ifind(std::string_view text, std::string_view needle);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// A "file:///" address for a UTF-8 path: "\\" becomes "/", letters, digits and "-._~/:" are
// kept, every other byte becomes %XX (upper-case hex). The leading "/" of a POSIX path is not
// doubled ("/tmp/a b" gives "file:///tmp/a%20b").
std::string fileUriFromPath(std::string_view utf8Path);

// value with exactly `decimals` digits after a "." whatever the process locale (the Linux
// toolkit adopts the user's locale, where printf's "%.3f" may write a decimal comma, which is
// neither JSON nor what libVLC's options read).
std::string fixedDecimal(double value, int decimals);

// Leading decimal digits as atoi reads them (optional spaces and sign); 0 when there are none.
long long leadingInteger(std::string_view text);

}  // namespace ixo
