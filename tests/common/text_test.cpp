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
