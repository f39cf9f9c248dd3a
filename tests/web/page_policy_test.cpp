#include "web/page_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ixo {
namespace {

constexpr std::string_view kPrefix = "https://app.ixotv.invalid/";

TEST(PagePolicy, KeepsTheMainDocumentOnTheApplication) {
  using D = NavigationDecision;
  const std::vector<std::pair<std::string, D>> cases = {
      {"https://app.ixotv.invalid/index.html", D::Allow},
      {"https://app.ixotv.invalid/", D::Allow},
      {"about:blank", D::Allow},
      {"data:text/html,hello", D::Allow},
      {"https://example.com/", D::CancelAndOpenOutside},
      {"http://example.com/page", D::CancelAndOpenOutside},
      {"mailto:someone@example.com", D::CancelAndOpenOutside},
      // Look-alikes of the origin are outside addresses.
      {"https://app.ixotv.invalid.evil.example/", D::CancelAndOpenOutside},
      {"https://app.ixotv.invalid", D::CancelAndOpenOutside},
      // Prefixes are compared exactly, lower case.
      {"HTTPS://APP.IXOTV.INVALID/index.html", D::Cancel},
      {"About:blank", D::Cancel},
      {"MAILTO:x@example.com", D::Cancel},
      {"file:///etc/passwd", D::Cancel},
      {"ms-settings:privacy", D::Cancel},
      {"javascript:alert(1)", D::Cancel},
      {"", D::Cancel},
  };
  for (const auto& [address, decision] : cases) {
    EXPECT_EQ(decideNavigation(address, kPrefix), decision) << address;
  }
  EXPECT_EQ(decideNavigation("ixo://app.ixotv.invalid/index.html", "ixo://app.ixotv.invalid/"), D::Allow);
  EXPECT_EQ(decideNavigation("ixo://app.ixotv.invalid/index.html", kPrefix), D::Cancel);
  EXPECT_EQ(decideNavigation("https://x/", ""), D::CancelAndOpenOutside);
}

TEST(PagePolicy, NewWindowsOpenOutsideOnlyForWebAndMailAddresses) {
  EXPECT_TRUE(openNewWindowOutside("https://example.com/trailer"));
  EXPECT_TRUE(openNewWindowOutside("http://example.com/"));
  EXPECT_TRUE(openNewWindowOutside("mailto:a@b.example"));
  EXPECT_FALSE(openNewWindowOutside("about:blank"));
  EXPECT_FALSE(openNewWindowOutside("file:///C:/x.exe"));
  EXPECT_FALSE(openNewWindowOutside("Https://example.com/"));
}

TEST(PagePolicy, F11AndAltEnterToggleOnceAndNeverReachThePage) {
  using K = KeyEventKind;
  struct Case {
    K kind;
    unsigned key;
    bool wasDown;
    KeyDecision decision;
  };
  const KeyDecision toggle{true, true}, swallow{true, false}, pass{false, false};
  const std::vector<Case> cases = {
      {K::KeyDown, kVirtualKeyF11, false, toggle},
      {K::KeyDown, kVirtualKeyF11, true, swallow},  // auto-repeat while held
      {K::SystemKeyDown, kVirtualKeyF11, false, toggle},
      {K::KeyUp, kVirtualKeyF11, false, pass},
      {K::SystemKeyDown, kVirtualKeyReturn, false, toggle},  // Alt+Enter
      {K::SystemKeyDown, kVirtualKeyReturn, true, swallow},
      {K::KeyDown, kVirtualKeyReturn, false, pass},  // Enter alone reaches the page
      {K::SystemKeyUp, kVirtualKeyReturn, false, pass},
      {K::KeyDown, 0x7B /* F12 */, false, pass},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decideAcceleratorKey(c.kind, c.key, c.wasDown), c.decision)
        << static_cast<int>(c.kind) << " " << c.key << " " << c.wasDown;
  }
}

}  // namespace
}  // namespace ixo
