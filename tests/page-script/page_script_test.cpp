// The embedded page script is the file byte for byte, and the placeholders are replaced the
// way the host injects it.
#include "web/page-script/page_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PageScript, EmbedsTheFileExactly) {
  const std::string file = readFile(IXO_PAGE_SCRIPT_FILE);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(ixo::pageScriptSource(), file);
  EXPECT_EQ(ixo::pageScriptSource().find('\0'), std::string_view::npos);
}

TEST(PageScript, ReplacesEveryPlaceholder) {
  const std::string source(ixo::pageScriptSource());
  ASSERT_GE(count(source, "__HOST__"), 1u);
  ASSERT_GE(count(source, "__VERSION__"), 1u);
  ASSERT_GE(count(source, "__MAJ__"), 1u);

  const std::string yes = ixo::pageScriptFor("app.ixotv.test", "1.1.83", true);
  EXPECT_EQ(count(yes, "__HOST__") + count(yes, "__VERSION__") + count(yes, "__MAJ__"), 0u);
  EXPECT_NE(yes.find("\"app.ixotv.test\""), std::string::npos);
  EXPECT_NE(yes.find("\"1.1.83\""), std::string::npos);
  EXPECT_NE(yes.find("\"oui\" === \"oui\""), std::string::npos);
  EXPECT_EQ(count(yes, "app.ixotv.test"), count(source, "__HOST__"));

  const std::string no = ixo::pageScriptFor("app.ixotv.test", "1.1.83", false);
  EXPECT_NE(no.find("\"non\" === \"oui\""), std::string::npos);
}

TEST(PageScript, PassesRunInOrderAndDoNotRescanTheirOwnValue) {
  // A host holding its own placeholder is not expanded again; one holding a later
  // placeholder is, since the passes run one after the other.
  const std::string script = ixo::pageScriptFor("h__HOST__", "v__MAJ__", false);
  EXPECT_NE(script.find("\"h__HOST__\""), std::string::npos);
  EXPECT_NE(script.find("\"vnon\""), std::string::npos);
}

}  // namespace
