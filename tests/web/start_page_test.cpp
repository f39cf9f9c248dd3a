// The start page of both hosts: when the HTTP cache is emptied, what is stored and logged,
// with the engine steps recorded.
#include "web/start_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/log_capture.h"

namespace ixo {
namespace {

using test::readFile;
using test::writeFile;

struct Case {
  const char* name;
  const char* installed;  // nullptr: no build-id.txt in the UI folder
  const char* previous;   // nullptr: none in the data folder
  bool engineCanEmpty;
  bool pageStillOpen;
  std::vector<std::string> steps;  // engine steps, in order
  std::vector<std::string> log;    // with "<web>" for the UI folder
  const char* stored;              // build-id.txt of the data folder afterwards; nullptr: none
};

class StartPage : public ::testing::TestWithParam<Case> {};

TEST_P(StartPage, EmptiesTheCacheOnlyForANewBuildThenLoads) {
  const Case& c = GetParam();
  test::LogCapture log;
  test::TempDir folder;
  const auto web = folder.path() / "web";
  const auto data = folder.path() / "data";
  std::filesystem::create_directories(web);
  std::filesystem::create_directories(data);
  if (c.installed) writeFile(web / "build-id.txt", c.installed);
  if (c.previous) writeFile(data / "build-id.txt", c.previous);

  std::vector<std::string> steps;
  std::function<void()> pendingDone;
  StartPageSteps engine;
  if (c.engineCanEmpty) {
    engine.emptyCache = [&](std::function<void()> done) {
      steps.push_back("empty cache");
      pendingDone = std::move(done);  // the engine answers later
    };
  }
  engine.navigate = [&] {
    steps.push_back("navigate");
    return c.pageStillOpen;
  };
  openStartPage(web, data, engine);
  if (pendingDone) {
    EXPECT_EQ(steps.back(), "empty cache") << "the page loaded before the cache was emptied";
    pendingDone();
  }

  EXPECT_EQ(steps, c.steps);
  std::vector<std::string> expectedLog;
  for (std::string line : c.log) {
    if (const auto at = line.find("<web>"); at != std::string::npos) line.replace(at, 5, web.string());
    expectedLog.push_back(line);
  }
  EXPECT_EQ(log.messages(), expectedLog);
  if (c.stored) {
    EXPECT_EQ(readFile(data / "build-id.txt"), c.stored);
  } else {
    EXPECT_FALSE(std::filesystem::exists(data / "build-id.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartPage,
    ::testing::Values(
        Case{"SameBuild", "v7", "v7\r\n", true, true, {"navigate"}, {"interface v7 chargee depuis <web>"}, "v7"},
        Case{"FirstStart", "v7", nullptr, true, true, {"empty cache", "navigate"},
             {"nouvelle interface (v7, avant : aucune) : cache HTTP vide", "interface v7 chargee depuis <web>"}, "v7"},
        Case{"NewBuild", "v8 \n", "v7", true, true, {"empty cache", "navigate"},
             {"nouvelle interface (v8, avant : v7) : cache HTTP vide", "interface v8 chargee depuis <web>"}, "v8"},
        Case{"EngineCannotEmpty", "v8", "v7", false, true, {"navigate"}, {"interface v8 chargee depuis <web>"}, "v8"},
        Case{"NoInstalledIdKeepsThePrevious", nullptr, "v7", true, true, {"empty cache", "navigate"},
             {"nouvelle interface (, avant : v7) : cache HTTP vide", "interface  chargee depuis <web>"}, "v7"},
        Case{"PageClosedMeanwhile", "v8", "v7", true, false, {"empty cache", "navigate"},
             {"nouvelle interface (v8, avant : v7) : cache HTTP vide"}, "v7"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ixo
