// libVLC's plugin cache: found beside the libvlccore actually loaded, and its absence logged once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log_capture.h"
#include "player/dynamic_library.h"
#include "player/vlc_api.h"
#include "support/temp_dir.h"

namespace ixo {
namespace {

// The system's libVLC, as the player loads it, has its cache where we look for it. The setup
// script installs the package that writes it; without it every libVLC start scans every plugin.
TEST(VlcPluginCache, TheLoadedLibvlccoreHasItsCacheBesideIt) {
  VlcApi api;
  std::string reason;
  ASSERT_TRUE(loadVlcApi("", "", api, reason)) << reason;
  ASSERT_FALSE(api.pluginCache.empty());
  EXPECT_EQ(api.pluginCache.filename(), "plugins.dat");
  EXPECT_TRUE(std::filesystem::is_regular_file(api.pluginCache))
      << api.pluginCache << " is missing: install libvlc-bin (scripts/setup.sh does)";
}

TEST(VlcPluginCache, AMissingCacheIsLoggedOnceWithItsPath) {
  test::TempDir dir;
  const auto present = dir.path() / "plugins.dat";
  test::writeFile(present, "cache");
  const auto missing = dir.path() / "none" / "plugins.dat";
  test::LogCapture log;
  noteMissingPluginCache(present);
  noteMissingPluginCache({});  // unknown: nothing to say
  EXPECT_TRUE(log.messages().empty());
  noteMissingPluginCache(missing);
  noteMissingPluginCache(missing);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find(missing.string()), std::string::npos) << log.messages()[0];
}

}  // namespace
}  // namespace ixo
