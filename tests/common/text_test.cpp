#include <gtest/gtest.h>

#include "common/json.h"
#include "common/text.h"

namespace ixo {
namespace {

TEST(Text, Utf8Utf16RoundTripAndEmpty) {
  EXPECT_EQ(utf8ToUtf16(""), u"");
  EXPECT_EQ(utf16ToUtf8(u""), "");
  const std::string mixed = "T\xC3\xA9l\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x8E\xAC";  // "Télé – 🎬"
  EXPECT_EQ(utf8ToUtf16(mixed), u"T\u00e9l\u00e9 \u2013 \U0001F3AC");
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(mixed)), mixed);
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(utf8ToUtf16("\xC3"), u"\uFFFD");           // cut short
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD");       // overlong
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");   // encoded surrogate
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Text, DesktopTextKeepsWhatIsVisibleAndNothingElse) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Télé – 🎬", "Télé – 🎬"},                            // clean text is left as it is
      {"Film\x01Un", "Film Un"},                               // C0
      {"A\0B"s, "A B"},                                        // a NUL ends nothing
      {"\tTitre\r\n", "Titre"},                                // none at the ends
      {"Un\r\n\x1b[31mRouge", "Un [31mRouge"},                // a run becomes one space
      {"Fin\x7F\xC2\x85\xC2\x9B.", "Fin ."},                   // DEL, C1 (U+0085, U+009B)
      {"L\xE2\x80\xA8M\xE2\x80\xA9N", "L M N"},                   // line / paragraph separators
      {"a\xFF" "b", "a\uFFFDb"},                               // not UTF-8
      {"x\xED\xA0\x80y", "x\uFFFDy"},                           // an encoded lone surrogate
      {"\xE9t\xE9", "\uFFFDt\uFFFD"},                           // Latin-1
      {"\xC3", "\uFFFD"},                                      // cut short
      {"  espaces  ", "  espaces  "},                           // real spaces stay
  };
  for (const auto& c : cases) EXPECT_EQ(desktopText(c.in), c.out) << c.in;
}

TEST(Text, DesktopTextIsCutBetweenCharactersWithAnEllipsis) {
  EXPECT_EQ(desktopText("abcdef", 4), "abc…");
  EXPECT_EQ(desktopText("abcd", 4), "abcd");                // fits exactly: not cut
  EXPECT_EQ(desktopText("éééééé", 3), "éé…");               // two bytes each: never half of one
  EXPECT_EQ(desktopText("ab\ncd", 3), "ab…");               // the space counts
  EXPECT_EQ(desktopText("ab\n", 2), "ab");                  // a trailing run is not a character
  EXPECT_EQ(desktopText("abc", 0), "");
  std::string huge;
  for (int i = 0; i < 100000; ++i) huge += "é";
  EXPECT_EQ(desktopText(huge), huge.substr(0, 2 * (kDesktopTextMaxChars - 1)) + "…");
}

TEST(Text, PercentDecode) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"a%20b", "a b"},       {"%2f%2F", "//"},   {"a+b", "a+b"},   {"100%", "100%"},
      {"%4", "%4"},           {"%zz1", "%zz1"},   {"%%41", "%A"},   {"%00x", std::string("\0x", 2)},
      {"caf%C3%A9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
}

TEST(Text, AsciiCaseHelpers) {
  EXPECT_TRUE(iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(iequals("\xC3\x89", "\xC3\xA9"));  // only ASCII letters fold
  EXPECT_TRUE(istartsWith("HTTP://x", "http://"));
  EXPECT_EQ(ifind("a.M3U8?x", ".m3u8"), 1u);
  EXPECT_EQ(ifind("abc", "abcd"), std::string_view::npos);
  EXPECT_EQ(leadingInteger("12abc"), 12);
  EXPECT_EQ(leadingInteger(" -7"), -7);
  EXPECT_EQ(leadingInteger("x1"), 0);
  EXPECT_EQ(leadingInteger("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(leadingInteger("99999999999999999999999x"), INT64_MAX);  // saturates, no overflow
  EXPECT_EQ(leadingInteger("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(leadingInteger("-99999999999999999999"), INT64_MIN);
}

TEST(Json, EachProducerHasItsOwnStringRule) {
  const std::string text = std::string("a\"b\\c\nd\re\tf\x01g\x7f\xC3\xA9", 16);
  EXPECT_EQ(jsonQuote(text), "\"a\\\"b\\\\c\\nd\\re\\tf\\u0001g\x7f\xC3\xA9\"");
  EXPECT_EQ(jsonEscapeDownload(text), "a\\\"b\\\\c\\u000ad\\u000de\\u0009f\\u0001g\x7f\xC3\xA9");
  EXPECT_EQ(jsonQuoteUpdate(text), "\"a\\\"b\\\\cdefg\x7f\xC3\xA9\"");
  EXPECT_EQ(jsonQuote(""), "\"\"");
  EXPECT_EQ(jsonQuote("\x08"), "\"\\u0008\"");
}

TEST(Json, EventEnvelope) {
  EXPECT_EQ(makeEvent("state", "{\"buffering\":true,\"paused\":false}"),
            "{\"ev\":\"state\",\"payload\":{\"buffering\":true,\"paused\":false}}");
}

}  // namespace
}  // namespace ixo
