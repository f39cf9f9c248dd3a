/*
 * Converts, compares and cleans text without using the process locale. UTF-8 input is decoded by
 * nextCodePoint, which puts U+FFFD in place of bad sequences, and the two append helpers encode
 * the result, so the conversions cannot fail and what they write is well formed. desktopText adds
 * a length limit on the same path. The ASCII comparisons build on asciiLower and iequals, and work
 * on bytes without decoding them. The functions share no mutable state.
 */
#include "common/text.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace ixo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEllipsis = 0x2026;

// Gives -1 for a byte that is not a hexadecimal digit, which percentDecode tests before it uses
// the value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Above U+FFFF the 20 bits left after subtracting 0x10000 are split into two surrogates: U+1F600
// leaves 0xF600, which gives 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Does not check cp: callers replace surrogates and values beyond U+10FFFF first, otherwise the
// output would be invalid UTF-8.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point of the UTF-8 sequence at in[i], moving i past it. An invalid sequence (a stray
// continuation byte, one cut short, an overlong form, an encoded surrogate, beyond U+10FFFF)
// gives U+FFFD and moves past the bytes it spoiled, never past a byte that starts another
// character.
char32_t nextCodePoint(std::string_view in, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(in[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. The bytes C0 80 decode to 0, below 0x80, and
  // are refused as overlong.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; return kReplacement; }
  std::size_t j = i + 1;
  bool ok = true;
  for (int k = 0; k < extra; ++k, ++j) {
    // The byte that breaks the sequence is not consumed: E2 82 41 gives one U+FFFD, and the next
    // call returns "A".
    if (j >= in.size() || (static_cast<unsigned char>(in[j]) & 0xC0) != 0x80) { ok = false; break; }
    cp = (cp << 6) | (static_cast<unsigned char>(in[j]) & 0x3F);
  }
  i = j;
  if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

// C0 (NUL included), DEL, C1, and the line and paragraph separators: characters that show as
// nothing or break a line in a desktop's one-line label.
bool isDesktopControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) appendUtf16(out, nextCodePoint(in, i));
  return out;
}

std::string utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // A high surrogate counts only with a low one right after it: 0xD83D 0xDE00 gives U+1F600 and
    // takes both units. A lone one of either kind becomes U+FFFD below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string desktopText(std::string_view text, std::size_t maxChars) {
  std::string out;
  // Only a first guess: maxChars counts code points, of up to four bytes each, so the string may
  // still grow.
  out.reserve(text.size() < maxChars ? text.size() : maxChars);
  std::size_t chars = 0;
  std::size_t lastStart = 0;  // where the last character written begins
  // Writes one character; false once the text is full, the last character then having become
  // the ellipsis.
  auto put = [&](char32_t cp) {
    // Tested before writing, so a text of exactly maxChars stays whole. With a limit of 3, "abcd"
    // fails at "d", goes back to where "c" began and ends as "ab…".
    if (chars == maxChars) {
      if (maxChars > 0) {
        out.resize(lastStart);
        appendUtf8(out, kEllipsis);
      }
      return false;
    }
    lastStart = out.size();
    appendUtf8(out, cp);
    ++chars;
    return true;
  };
  bool spacePending = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = nextCodePoint(text, i);
    if (isDesktopControl(cp)) {
      // The space waits for the next visible character, so "a\r\nb" gives "a b" and a run at the
      // end leaves nothing.
      spacePending = chars > 0;  // a run becomes one space, and none at the start
      continue;
    }
    if (spacePending && !put(' ')) return out;
    spacePending = false;
    if (!put(cp)) return out;
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decoded bytes are not read again: "%2541" gives "%41", not "A". The result may be invalid
    // UTF-8, since any byte value can come out.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

bool istartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// An empty needle is found at 0, even in an empty text.
std::size_t ifind(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (iequals(text.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

// substr shortens the count to what the text has, so a text shorter than the prefix compares
// unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string fileUriFromPath(std::string_view utf8Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file:///";
  if (!utf8Path.empty() && (utf8Path.front() == '/' || utf8Path.front() == '\\')) utf8Path.remove_prefix(1);
  for (char ch : utf8Path) {
    // Unsigned, because a byte from 0x80 up may be negative as a char and would index outside
    // kHex.
    const auto c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string fixedDecimal(double value, int decimals) {
  char buf[352];  // the longest double in fixed notation, with a few decimals
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // The largest double takes 309 digits, a sign and a point, which leaves 41 decimals; a number
  // that does not fit gives "0".
  if (result.ec != std::errc()) return "0";
  return std::string(buf, result.ptr);
}

long long leadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Saturates at the 64-bit limits like the C library's conversion, instead of overflowing.
  unsigned long long value = 0;
  // The negative side reaches one further, as the magnitude of INT64_MIN is 9223372036854775808.
  const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, so value never wraps: after 922337203685477580 a positive number
    // may still take a 7, while an 8 saturates.
    if (value > (limit - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + digit;
  }
  // Negated while unsigned, since 9223372036854775808 has no positive long long to negate.
  return negative ? static_cast<long long>(0 - value) : static_cast<long long>(value);
}

}  // namespace ixo
