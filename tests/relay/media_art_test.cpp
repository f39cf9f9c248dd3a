#include "relay/media_art.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "support/temp_dir.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "ixo://app.ixotv.invalid/";

TEST(MediaArt, GivesAnAddressOtherProgramsCanRead) {
  const test::TempDir folder;
  const fs::path& root = folder.path();
  fs::create_directories(root / "web" / "img");
  test::writeFile(root / "web" / "img" / "a b.png", "PNG");
  test::writeFile(root / "secret.png", "outside");
  const fs::path web = root / "web";
  std::string file = fs::absolute(web / "img" / "a b.png").generic_string();
  const std::string logo = fileUriFromPath(file);

  struct Case {
    std::string address;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"http://cdn.example/logo.png?s=1", "http://cdn.example/logo.png?s=1"},
      {"HTTPS://cdn.example/l.png", "HTTPS://cdn.example/l.png"},
      // the page relay's address, relative or under the application origin: the relayed one
      {"/__proxy?url=http%3A%2F%2Fcdn.example%2Fl.png", "http://cdn.example/l.png"},
      {std::string(kPrefix) + "__proxy?url=https%3A%2F%2Fcdn.example%2Fp.jpg", "https://cdn.example/p.jpg"},
      {"/__proxy?url=file%3A%2F%2F%2Fetc%2Fpasswd", ""},
      // a file of the UI folder, by any of the page's spellings
      {"img/a%20b.png", logo},
      {"/img/a b.png", logo},
      {std::string(kPrefix) + "img/a%20b.png?v=2#x", logo},
      // never outside the folder, nor a missing file, a folder or another scheme
      {"/../secret.png", ""},
      {"/img/%2E%2E/../secret.png", ""},
      {"/img/..%5C..%5Csecret.png", ""},
      {"/img/missing.png", ""},
      {"/img", ""},
      {"/", ""},
      {"", ""},
      {"//cdn.example/l.png", ""},
      {"data:image/png;base64,AAAA", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"https://app.ixotv.invalid.evil/x.png", "https://app.ixotv.invalid.evil/x.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(artAddressForDesktop(c.address, kPrefix, web), c.expected) << c.address;
}

}  // namespace
}  // namespace ixo
