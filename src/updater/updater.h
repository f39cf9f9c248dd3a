// In-app updates: downloads the archive the page names, checks its SHA-256 (and, with a
// publisher key built in, its signature and version: signed_update.h), extracts it into
// the work folder ("maj" in the data folder), writes the replacement script, starts it and
// closes the shell. One install at a time, on a thread of the updater's own; progress and errors
// go to the page as "update" events. stop() ends an install that has not yet started its script
// (the archive's or its signature's download is cancelled, no script runs); once the script runs,
// the install is handed over to it (it waits for this process to end) and stop() only cuts the
// wait before the close short.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/event_poster.h"
#include "common/task_threads.h"
#include "updater/publisher_key.h"

namespace ixo {

struct UpdaterHost {
  EventPoster poster;
  // Closes the main window the way the title bar does; called on the update thread, never
  // after stop().
  std::function<void()> closeWindow;
  std::string userAgent;
  std::filesystem::path dataDir;  // the work folder is dataDir/"maj"
  std::filesystem::path exeDir;   // the installation folder
  std::uint32_t shellProcessId = 0;  // the process the script waits for; 0: this process
  int closeDelayMs = 1500;           // between "installing" and closeWindow
  // PEM of the key every update must be signed by; empty: updates are not signed.
  std::string publisherKeyPem = builtInPublisherKeyPem();
};

class Updater {
 public:
  explicit Updater(UpdaterHost host);

  // "updInstall": ignored while an install runs and after stop(); returns at once.
  void startInstall(const std::string& url, const std::string& sha256);
  bool installing() const;
  // Ends the install's thread (see above) and waits for it. Idempotent.
  void stop();

  // Whether the page may offer updates: no package identity (the packaging system updates the
  // program) and a writable installation folder.
  static bool available(const std::filesystem::path& exeDir);

  // Platform names: the archive file in the work folder and the executable at its top.
  static const char* archiveName();
  static const char* executableName();

 private:
  UpdaterHost host_;
  std::shared_ptr<std::atomic<bool>> installing_ = std::make_shared<std::atomic<bool>>(false);
  TaskThreads threads_;  // last: the install's thread uses the fields above
};

}  // namespace ixo
