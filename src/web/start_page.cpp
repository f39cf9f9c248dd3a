/*
 * Compares the installed UI build with the last loaded one and loads the page, either at once or
 * from the callback of the cache emptying. Both paths end in the same helper, which records the
 * build only after navigate returns true, so a failed load leaves the difference to be found next
 * time.
 */
#include "web/start_page.h"

#include <memory>

#include "common/log.h"
#include "web/build_id.h"

namespace ixo {

namespace {

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void loadStartPage(const std::filesystem::path& webDir, const std::filesystem::path& dataDir,
                   const std::string& id, const std::function<bool()>& navigate) {
  if (!navigate()) return;
  saveBuildId(dataDir / "build-id.txt", id);
  logMessage("interface %s chargee depuis %s", id.c_str(), utf8Of(webDir).c_str());
}

}  // namespace

void openStartPage(const std::filesystem::path& webDir, const std::filesystem::path& dataDir,
                   StartPageSteps steps) {
  const std::string installed = readBuildId(webDir / "build-id.txt");
  const std::string previous = readBuildId(dataDir / "build-id.txt");
  if (installed == previous || !steps.emptyCache) {
    loadStartPage(webDir, dataDir, installed, steps.navigate);
    return;
  }
  logMessage("nouvelle interface (%s, avant : %s) : cache HTTP vide", installed.c_str(),
             previous.empty() ? "aucune" : previous.c_str());
  // Everything is captured by value, because done may run after openStartPage has returned and its
  // arguments are gone.
  steps.emptyCache([webDir, dataDir, installed, navigate = std::move(steps.navigate)] {
    loadStartPage(webDir, dataDir, installed, navigate);
  });
}

}  // namespace ixo
