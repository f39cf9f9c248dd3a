// The start page of the web UI, the same on every host: a new UI build (the installed
// build-id.txt differs from the one last loaded) empties the engine's HTTP caches before the
// page loads, so no file of the earlier build comes from the cache. The host only carries out
// the two engine steps. UI thread.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace ixo {

struct StartPageSteps {
  // Empties the HTTP caches (not cookies or storage), then calls done once, whatever the
  // outcome, on the UI thread, and only while the host still exists. Empty when the engine
  // cannot empty them: the page then loads at once.
  std::function<void(std::function<void()> done)> emptyCache;
  // Loads index.html and moves the focus into the page. False when there is no page any more
  // (the window closed meanwhile): nothing is stored or logged then.
  std::function<bool()> navigate;
};

// Compares webDir/build-id.txt with dataDir/build-id.txt. For a new build, logs
// "nouvelle interface (<id>, avant : <previous or aucune>) : cache HTTP vide" and empties the
// cache first. Once the page is asked to load, stores the installed id as the last loaded one
// (an empty id is not stored) and logs "interface <id> chargee depuis <webDir>".
void openStartPage(const std::filesystem::path& webDir, const std::filesystem::path& dataDir,
                   StartPageSteps steps);

}  // namespace ixo
