#include "downloads/file_names.h"

#include <gtest/gtest.h>

#include <set>

#include "common/text.h"

namespace ixo {
namespace {

TEST(DownloadFileNames, SanitizeTable) {
  const struct {
    std::string requested;
    std::string expected;
  } cases[] = {
      {"", "video.mp4"},
      {"...", "video.mp4"},
      {"  ", "video.mp4"},
      {"\xC3\x89pisode 1.mkv", "_pisode 1.mkv"},  // É is one UTF-16 unit
      {"a/b:c?.mp4", "a_b_c_.mp4"},
      {"../x", "_x"},
      {"..\\x", "_x"},
      {". .film.mp4", "film.mp4"},
      {"Film.mp4", "Film.mp4"},
      {"\xF0\x9F\x8E\xAC.mp4", "__.mp4"},  // a surrogate pair gives two units
      {"a\tb\nc.mp4", "a_b_c.mp4"},
      // Windows drops trailing dots and spaces: "Film." would be the file "Film"
      {"Film.", "Film"},
      {"Film.mp4 . ", "Film.mp4"},
      {". . .", "video.mp4"},
      // device names, whatever the case, the extension or spaces before it
      {"CON", "_CON"},
      {"nul.mp4", "_nul.mp4"},
      {"Aux.tar.gz", "_Aux.tar.gz"},
      {"com1 .mkv", "_com1 .mkv"},
      {"LPT9", "_LPT9"},
      {"prn.", "_prn"},
      {"/dev/null", "_dev_null"},
      // ordinary names that only look like one
      {"CONSOLE.mp4", "CONSOLE.mp4"},
      {"COM10.mp4", "COM10.mp4"},
      {"xnul.mp4", "xnul.mp4"},
      {"COM.mp4", "COM.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16ToUtf8(sanitizeFileName(c.requested)), c.expected) << c.requested;
  }
}

TEST(DownloadFileNames, KeepsTheLast120Units) {
  std::string name(126, 'a');
  name += ".mkv";  // 130 characters
  const std::u16string out = sanitizeFileName(name);
  ASSERT_EQ(out.size(), 120u);
  EXPECT_EQ(utf16ToUtf8(out), std::string(116, 'a') + ".mkv");
}

TEST(DownloadFileNames, CandidatesKeepTheExtension) {
  const auto takenSet = [](std::set<std::u16string> taken) {
    return [taken](const std::u16string& n) { return taken.count(n) > 0; };
  };
  EXPECT_EQ(firstFreeName(u"Film.mp4", takenSet({})), u"Film.mp4");
  EXPECT_EQ(firstFreeName(u"Film.mp4", takenSet({u"Film.mp4"})), u"Film (2).mp4");
  EXPECT_EQ(firstFreeName(u"Film.mp4", takenSet({u"Film.mp4", u"Film (2).mp4"})), u"Film (3).mp4");
  EXPECT_EQ(firstFreeName(u"a.b.c", takenSet({u"a.b.c"})), u"a.b (2).c");
  EXPECT_EQ(firstFreeName(u"film", takenSet({u"film"})), u"film (2)");
}

TEST(DownloadFileNames, SearchGoesOnPast998SoNothingIsOverwritten) {
  // Every candidate up to 1000 is taken: the 999 candidate is not used blindly.
  const auto taken = [](const std::u16string& n) {
    if (n == u"f.mp4") return true;
    const std::string s = utf16ToUtf8(n);
    const auto open = s.find('(');
    return open != std::string::npos && std::stoi(s.substr(open + 1)) <= 1000;
  };
  EXPECT_EQ(firstFreeName(u"f.mp4", taken), u"f (1001).mp4");
}

TEST(DownloadFileNames, KeysAreEqualExactlyForNamesWindowsTakesAsOneFile) {
  EXPECT_EQ(fileNameKey(u"Film.MP4"), fileNameKey(u"film.mp4"));
  EXPECT_EQ(fileNameKey(u"Film"), fileNameKey(u"FILM. . "));
  EXPECT_NE(fileNameKey(u"Film"), fileNameKey(u"Film.part"));
  EXPECT_NE(fileNameKey(u"Film .mp4"), fileNameKey(u"Film.mp4"));  // only trailing ones go
  EXPECT_NE(fileNameKey(u"\u00C9t\u00E9"), fileNameKey(u"\u00E9t\u00E9"));  // ASCII only
}

TEST(DownloadFileNames, TitleAndUrlCleaning) {
  EXPECT_EQ(cleanDownloadTitle("a\tb\r\nc \"d\""), "a b  c \"d\"");
  EXPECT_EQ(cleanDownloadUrl("http://h/a\tb\r\nc"), "http://h/abc");
  EXPECT_EQ(cleanDownloadUrl("\t\n"), "");
}

}  // namespace
}  // namespace ixo
