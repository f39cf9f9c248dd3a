// The launch rules both hosts share: what counts as debug mode, which "--web=" and
// "--playlist=" win, the environment read through the host's reader, and paths from UTF-8.
#include "app/launch_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace ixo {
namespace {

namespace fs = std::filesystem;

// An environment of fixed values; records the capacity each variable was asked with.
struct FakeEnvironment {
  std::map<std::string, std::string> values;
  std::map<std::string, std::size_t> asked;
  EnvironmentReader reader() {
    // The returned reader points back at this object, so the environment must outlive it. A
    // variable absent from the map reads as nullopt, unlike one set to an empty value.
    return [this](const char* name, std::size_t capacity) -> std::optional<std::string> {
      asked[name] = capacity;
      const auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(LaunchSettings, DebugModeWhenTheValueStartsWithOne) {
  for (const char* on : {"1", "10", "1x"}) {
    FakeEnvironment env{{{"IXO_DEBUG", on}}, {}};
    EXPECT_TRUE(readLaunchSettings({"ixotv"}, env.reader()).debugMode) << on;
  }
  // The first character decides: "01" contains a one but does not begin with it, and "" has no
  // first character.
  for (const char* off : {"0", "", "01", "yes"}) {
    FakeEnvironment env{{{"IXO_DEBUG", off}}, {}};
    EXPECT_FALSE(readLaunchSettings({"ixotv"}, env.reader()).debugMode) << off;
  }
  FakeEnvironment unset;
  EXPECT_FALSE(readLaunchSettings({"ixotv"}, unset.reader()).debugMode);
}

TEST(LaunchSettings, VariablesAreReadWithTheWindowsBufferSizes) {
  FakeEnvironment env{{{"IXO_DATA_DIR", "/tmp/données"}, {"IXO_CDP_PORT", "9222"}}, {}};
  const LaunchSettings settings = readLaunchSettings({"ixotv"}, env.reader());
  EXPECT_EQ(settings.dataDirOverride, "/tmp/données");
  EXPECT_EQ(settings.cdpPort, "9222");
  // Comparing the whole map also fails if another variable is asked for; IXO_DEBUG appears
  // although unset, because the reader records each request before the lookup.
  EXPECT_EQ(env.asked, (std::map<std::string, std::size_t>{{"IXO_DATA_DIR", 260}, {"IXO_DEBUG", 8}, {"IXO_CDP_PORT", 16}}));
}

TEST(LaunchSettings, LastArgumentOfEachKindWinsAndTheProgramNameIsNotOne) {
  FakeEnvironment env;
  const auto read = [&](const std::vector<std::string>& args) { return readLaunchSettings(args, env.reader()); };
  EXPECT_EQ(webDirFrom("/opt/ixo", read({"ixotv"})), fs::path("/opt/ixo/web"));
  // The first element stands in the program name's place; among the rest the last match wins, here
  // /c/ui.
  EXPECT_EQ(webDirFrom("/opt/ixo", read({"--web=/first", "--web=/a", "--WEB=/b", "-web=/e", "--web=/c/ui"})),
            fs::path("/c/ui"));
  // The only element is in the program name's place, so it is skipped and the default /opt/ixo/web
  // remains.
  EXPECT_EQ(webDirFrom("/opt/ixo", read({"--web=/ignored"})), fs::path("/opt/ixo/web"));
  EXPECT_EQ(read({"ixotv", "--playlist=http://a/1.m3u", "--playlist=http://b/2.m3u"}).playlist, "http://b/2.m3u");
  EXPECT_EQ(read({"ixotv", "--web=/x"}).playlist, "");
}

TEST(LaunchSettings, PathsFromUtf8KeepEveryCharacter) {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the e
  // of "es" would be read as part of the escape before it.
  const fs::path path = pathFromUtf8("donn\xC3\xA9" "es \xE2\x82\xAC");
#ifdef _WIN32
  EXPECT_EQ(path.native(), L"donn\u00E9es \u20AC");
#else
  EXPECT_EQ(path.native(), "donn\xC3\xA9" "es \xE2\x82\xAC");
#endif
}

}  // namespace
}  // namespace ixo
