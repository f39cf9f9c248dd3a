// The store side of the download manager: commands, index, names, list and notice.
#include "downloads/download_manager.h"

#include <set>
#include <system_error>

#include "common/text.h"
#include "downloads/download_events.h"
#include "downloads/file_names.h"

namespace ixo {
namespace fs = std::filesystem;

namespace {

// The UTF-16 form of a file's name; on Linux, bytes that are not UTF-8 become U+FFFD instead of
// an exception.
std::u16string fileNameOf(const fs::path& path) {
#ifdef _WIN32
  const std::wstring name = path.filename().wstring();
  return std::u16string(name.begin(), name.end());
#else
  return utf8ToUtf16(path.filename().string());
#endif
}

}  // namespace

DownloadManager::~DownloadManager() { shutdown(); }

void DownloadManager::init(const fs::path& folder, EventPoster poster,
                           const std::string& userAgent,
                           std::shared_ptr<DownloadNotifier> notifier, Options options) {
  folder_ = folder;
  options_ = options;
  std::error_code ec;
  fs::create_directories(folder_, ec);  // usually exists; later file steps report failures
  session_ = net::openHttpSession({userAgent, options_.timeouts, false});
  stopping_ = false;
  initialised_ = true;

  std::lock_guard lock(mutex_);
  poster_ = std::move(poster);
  notifier_ = std::move(notifier);
  loadIndex();
  for (const auto& [id, r] : store_) {
    if (r.status == dlstatus::kPending || r.status == dlstatus::kRunning) startTransfer(id);
  }
}

void DownloadManager::start(std::int64_t id, const std::string& url, const std::string& title,
                            const std::string& requestedName) {
  const std::string cleanUrl = cleanDownloadUrl(url);
  if (id < 1 || cleanUrl.empty() || !session_ || stopping_) return;
  std::lock_guard lock(mutex_);
  if (store_.count(id)) return;
  DownloadRecord r;
  r.id = id;
  r.url = cleanUrl;
  r.fileName = allocateFileName(requestedName);
  r.title = cleanDownloadTitle(title);
  store_.emplace(id, std::move(r));
  saveIndex();
  postListLocked();
  startTransfer(id);
}

void DownloadManager::remove(std::int64_t id) {
  fs::path part, final;
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    const auto it = store_.find(id);
    if (it == store_.end()) return;
    it->second.cancelled->store(true);
    it->second.request->cancel();  // a blocked send or read fails at once
    part = partPath(it->second);
    final = finalPath(it->second);
    store_.erase(it);
    if (const auto t = threads_.find(id); t != threads_.end()) {
      thread = std::move(t->second);
      threads_.erase(t);
    }
    saveIndex();
    postListLocked();
  }
  if (thread.joinable()) thread.join();  // outside the lock: the thread takes it on its way out
  std::error_code ec;
  fs::remove(part, ec);
  fs::remove(final, ec);
}

void DownloadManager::postList() {
  std::lock_guard lock(mutex_);
  postListLocked();
}

void DownloadManager::shutdown() {
  if (!initialised_) return;
  initialised_ = false;
  stopping_ = true;
  std::map<std::int64_t, std::thread> threads;
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mutex_);
    poster_ = nullptr;  // from now on no event is posted
    for (auto& [id, r] : store_) r.request->cancel();
    threads.swap(threads_);
    retired.swap(retired_);
  }
  for (auto& [id, t] : threads) {
    if (t.joinable()) t.join();
  }
  for (auto& t : retired) {
    if (t.joinable()) t.join();
  }
  {
    std::lock_guard lock(mutex_);
    saveIndex();
    notifier_.reset();
  }
  session_.reset();
}

DownloadStore DownloadManager::snapshot() const {
  std::lock_guard lock(mutex_);
  return store_;
}

void DownloadManager::loadIndex() {
  store_ = parseDownloadIndex(readDownloadIndex(folder_));
  for (auto& [id, r] : store_) {
    std::error_code ec;
    if (r.status == dlstatus::kSucceeded && !fs::exists(fs::symlink_status(finalPath(r), ec))) {
      r.status = dlstatus::kFailed;
      r.reason = dlreason::kNetwork;
    }
  }
}

void DownloadManager::saveIndex() { writeDownloadIndex(folder_, formatDownloadIndex(store_)); }

std::u16string DownloadManager::allocateFileName(const std::string& requested) const {
  // Every name in use, compared the way Windows file systems do ("Film.MP4" and "film.mp4." are
  // one file there), so that no two downloads ever share a file on either host. A record uses
  // its name and its name + ".part", whether they exist yet or not.
  std::set<std::u16string> used = {u"index.txt", u"index.tmp"};  // the list's own files
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    used.insert(fileNameKey(fileNameOf(it->path())));
  }
  for (const auto& [id, r] : store_) {
    used.insert(fileNameKey(r.fileName));
    used.insert(fileNameKey(r.fileName + u".part"));
  }
  const auto taken = [&](const std::u16string& name) {
    return used.count(fileNameKey(name)) > 0 || used.count(fileNameKey(name + u".part")) > 0;
  };
  return firstFreeName(sanitizeFileName(requested), taken);
}

fs::path DownloadManager::finalPath(const DownloadRecord& r) const {
  // Joined as text, so that a stored name can never replace the folder.
  fs::path path = folder_;
  path += fs::path::preferred_separator;
  path += fs::path(r.fileName);
  return path;
}

fs::path DownloadManager::partPath(const DownloadRecord& r) const {
  fs::path path = finalPath(r);
  path += ".part";
  return path;
}

std::string DownloadManager::buildListEvent() const {
  return buildDownloadListEvent(store_, [this](const DownloadRecord& r) {
    const auto u8 = finalPath(r).u8string();
    return std::string(u8.begin(), u8.end());
  });
}

void DownloadManager::postListLocked() {
  if (poster_) post(buildListEvent());
}

void DownloadManager::post(std::string event) {
  if (poster_) poster_(std::move(event));  // a refused post is dropped
}

void DownloadManager::finishDownload(std::int64_t id, std::int32_t status, std::int32_t reason) {
  std::lock_guard lock(mutex_);
  const auto it = store_.find(id);
  if (it == store_.end()) return;
  it->second.status = status;
  it->second.reason = reason;
  if (status == dlstatus::kSucceeded) showCompletionNotice(it->second);
  saveIndex();
  postListLocked();
}

void DownloadManager::showCompletionNotice(const DownloadRecord& r) {
  if (!poster_) return;  // shutting down
  if (notifier_ && notifier_->windowInFront()) return;
  const std::string name = r.title.empty() ? utf16ToUtf8(r.fileName) : r.title;
  if (notifier_) notifier_->showNotice(kNoticeTitle, noticeText(name));
  post(buildNotificationEvent(name));
}

}  // namespace ixo
