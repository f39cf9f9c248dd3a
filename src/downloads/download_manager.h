// The download manager: the store of downloads and its index file, one transfer thread per
// download (resumed with a Range request after an interruption), the list event after every
// change and the notice when a download completes.
//
// Threads: init, start, remove, postList and shutdown run on the UI thread; each download has
// its own transfer thread. mutex_ guards store_, threads_, retired_ and poster_, and every index
// rewrite; it is never held during a network call or a file write.
// Shutdown order: stopping_ is set, the poster is dropped, every request is cancelled, the
// threads are joined outside the lock, the index is saved, the session is closed.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/event_poster.h"
#include "downloads/download_index.h"
#include "downloads/download_notifier.h"
#include "net/http.h"

namespace ixo {

struct DownloadManagerOptions {
  net::HttpTimeouts timeouts{15000, 15000, 30000, 60000};
  const Clock* clock = &systemClock();  // progress posts are spaced by this clock
};

class DownloadManager {
 public:
  using Options = DownloadManagerOptions;

  DownloadManager() = default;
  ~DownloadManager();  // shuts down when still running
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // Creates the folder, opens the HTTP session, loads "index.txt" and restarts every download
  // left at status 1 or 2 (they resume from their partial files). The notifier may be null.
  void init(const std::filesystem::path& folder, EventPoster poster, const std::string& userAgent,
            std::shared_ptr<DownloadNotifier> notifier = nullptr, Options options = {});

  // "dlStart": ignored when id < 1, url is empty, there is no session or the id exists.
  void start(std::int64_t id, const std::string& url, const std::string& title,
             const std::string& requestedName);
  // "dlRemove": interrupts the transfer at once, waits for its thread, deletes both files.
  void remove(std::int64_t id);
  // "dlList": posts the list.
  void postList();
  // Interrupts every transfer (they stay at status 1 and resume at the next init) and saves.
  void shutdown();

  // A copy of the store (tests, diagnostics).
  DownloadStore snapshot() const;

 private:
  void loadIndex();
  void saveIndex();
  std::u16string allocateFileName(const std::string& requested) const;
  std::filesystem::path finalPath(const DownloadRecord& r) const;
  std::filesystem::path partPath(const DownloadRecord& r) const;
  std::string buildListEvent() const;
  void postListLocked();
  void post(std::string event);
  void startTransfer(std::int64_t id);
  void runTransfer(std::int64_t id);
  void finishDownload(std::int64_t id, std::int32_t status, std::int32_t reason);
  void showCompletionNotice(const DownloadRecord& r);

  struct TransferCopies;
  struct TransferOutcome {
    std::int32_t status = 0;
    std::int32_t reason = 0;
    bool removed = false;  // no outcome: the download was removed meanwhile
  };
  bool beginTransfer(std::int64_t id, TransferCopies& copies);
  TransferOutcome transferBody(std::int64_t id, TransferCopies& copies);
  TransferOutcome finishPartialFile(const TransferCopies& copies);

  mutable std::mutex mutex_;
  DownloadStore store_;
  std::map<std::int64_t, std::thread> threads_;
  std::vector<std::thread> retired_;  // replaced by a restart of the same id; joined at shutdown
  EventPoster poster_;
  std::shared_ptr<DownloadNotifier> notifier_;

  std::filesystem::path folder_;
  std::unique_ptr<net::HttpSession> session_;
  Options options_;
  std::atomic<bool> stopping_{false};
  bool initialised_ = false;
};

}  // namespace ixo
