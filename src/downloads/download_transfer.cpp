// The transfer side of the download manager: one thread per download fetches the address into
// "<name>.part", resuming with a Range request from the partial file's size, and renames it
// when complete.
#include "downloads/download_manager.h"

#include <cstdint>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "net/url.h"
#include "os/file_replace.h"

namespace ixo {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReceiveBuffer = 262144;
constexpr std::uint64_t kProgressIntervalMs = 701;
// The limits of the system's URL cracker: longer host names or paths are refused.
constexpr std::size_t kMaxHost = 511;
constexpr std::size_t kMaxPath = 8191;

// Content-Length as an unsigned decimal; -1 without the header. A value past what a file can
// hold saturates (it is then never reached, and the download ends short of it).
std::int64_t contentLength(const net::HttpExchange& exchange) {
  constexpr std::int64_t kMax = INT64_MAX / 2;  // leaves room to add the resume offset
  const auto value = exchange.header("Content-Length");
  if (!value) return -1;
  std::int64_t n = 0;
  for (char c : *value) {
    if (c == ' ' && n == 0) continue;
    if (c < '0' || c > '9') break;
    n = n > (kMax - (c - '0')) / 10 ? kMax : n * 10 + (c - '0');
  }
  return n;
}

// Empties a request slot when the exchange it points to is about to go.
struct SlotRelease {
  RequestSlot& slot;
  ~SlotRelease() { slot.clear(); }
};

// A 206 answer to a resume must continue at the offset asked for: appending any other range
// would corrupt the file. Without a Content-Range the answer is taken as asked.
bool rangeStartsAt(const net::HttpExchange& exchange, std::int64_t offset) {
  const auto range = exchange.header("Content-Range");
  if (!range) return true;
  const std::string_view value(*range);
  if (!istartsWith(value, "bytes ")) return false;
  std::size_t i = 6;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i == value.size() || value[i] < '0' || value[i] > '9') return false;
  return leadingInteger(value.substr(i)) == offset;
}

// The size in a 416 answer's "Content-Range: bytes */<size>"; -1 without it.
std::int64_t unsatisfiedRangeSize(const net::HttpExchange& exchange) {
  const auto range = exchange.header("Content-Range");
  if (!range) return -1;
  const std::string_view value(*range);
  if (!istartsWith(value, "bytes */") || value.size() == 8 || value[8] < '0' || value[8] > '9')
    return -1;
  return leadingInteger(value.substr(8));
}

}  // namespace

struct DownloadManager::TransferCopies {
  std::string url;
  fs::path part;
  fs::path final;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<RequestSlot> request;
};

void DownloadManager::startTransfer(std::int64_t id) {
  if (auto it = threads_.find(id); it != threads_.end()) {
    retired_.push_back(std::move(it->second));  // a restart never waits for an earlier thread
    threads_.erase(it);
  }
  try {
    threads_.emplace(id, std::thread([this, id] { runTransfer(id); }));
  } catch (const std::system_error&) {
    // No thread: the download fails like one that could not connect, and says so.
    auto& r = store_.at(id);
    r.status = dlstatus::kFailed;
    r.reason = dlreason::kNetwork;
    saveIndex();
    postListLocked();
  }
}

bool DownloadManager::beginTransfer(std::int64_t id, TransferCopies& copies) {
  std::lock_guard lock(mutex_);
  const auto it = store_.find(id);
  if (it == store_.end()) return false;
  DownloadRecord& r = it->second;
  copies = {r.url, partPath(r), finalPath(r), r.cancelled, r.request};
  r.status = dlstatus::kRunning;
  r.reason = dlreason::kNone;
  postListLocked();
  return true;
}

void DownloadManager::runTransfer(std::int64_t id) {
  TransferCopies copies;
  if (!beginTransfer(id, copies)) return;
  TransferOutcome outcome = transferBody(id, copies);
  if (outcome.removed) return;
  // A network failure during shutdown is the shutdown closing the request, not the download's
  // fault: it stays pending and resumes at the next start. An answer the server did give (a
  // status, a bad address, a file error) still counts.
  if (stopping_ && outcome.status == dlstatus::kFailed && outcome.reason == dlreason::kNetwork)
    outcome = {dlstatus::kPending, dlreason::kNone};
  finishDownload(id, outcome.status, outcome.reason);
}

DownloadManager::TransferOutcome DownloadManager::transferBody(std::int64_t id,
                                                               TransferCopies& copies) {
  const TransferOutcome networkFailure{dlstatus::kFailed, dlreason::kNetwork};
  std::error_code ec;
  const auto partSize = fs::file_size(copies.part, ec);
  const std::int64_t resumeOffset = !ec && partSize > 0 ? static_cast<std::int64_t>(partSize) : 0;
  const bool resuming = resumeOffset > 0;

  const auto url = net::parseHttpUrl(copies.url);
  if (!url || url->host.size() > kMaxHost || url->path().size() > kMaxPath) {
    return {dlstatus::kFailed, dlreason::kBadUrl};
  }
  if (!session_) return networkFailure;
  net::HttpRequest request;
  request.url = *url;
  if (resuming) request.headers = "Range: bytes=" + std::to_string(resumeOffset) + "-\r\n";
  std::unique_ptr<net::HttpExchange> exchange = session_->open(request);
  if (!exchange) return networkFailure;

  // Stored before the flags are tested: remove and shutdown set their flag before they empty
  // the slot, so one side or the other always cancels this exchange.
  copies.request->set(exchange.get());
  const SlotRelease release{*copies.request};  // emptied before the exchange is destroyed
  if (copies.cancelled->load() || stopping_) copies.request->cancel();

  if (!exchange->send()) return networkFailure;
  const int httpStatus = exchange->status();
  const std::int64_t length = contentLength(*exchange);
  // The partial file already holds the whole video (the program ended between its last write
  // and the rename): the server says so with 416 and the size it has.
  if (httpStatus == 416 && resuming && unsatisfiedRangeSize(*exchange) == resumeOffset) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = store_.find(id); it != store_.end()) {
        it->second.done = resumeOffset;
        it->second.total = resumeOffset;
      }
    }
    return finishPartialFile(copies);
  }
  if (httpStatus != 200 && httpStatus != 206) return {dlstatus::kFailed, httpStatus};
  const bool appending = httpStatus == 206 && resuming;
  // A range elsewhere than asked: the partial file is left as it was.
  if (appending && !rangeStartsAt(*exchange, resumeOffset)) return networkFailure;
  const std::int64_t startOffset = appending ? resumeOffset : 0;
  const std::int64_t announced = length >= 0 ? length + startOffset : -1;
  {
    std::lock_guard lock(mutex_);
    if (auto it = store_.find(id); it != store_.end()) {
      it->second.done = startOffset;
      it->second.total = announced;
    }
  }

  std::ofstream out(copies.part, std::ios::binary | (appending ? std::ios::app : std::ios::trunc));
  if (!out) return {dlstatus::kFailed, dlreason::kFile};
  std::vector<char> buffer(kReceiveBuffer);
  std::int64_t count = startOffset;
  std::uint64_t lastPost = options_.clock->nowMs();
  bool readError = false, writeError = false, endOfData = false;
  const auto complete = [&] { return announced >= 0 ? count >= announced : endOfData; };
  // Once the announced size is in, the download is finished: a shutdown or a failing read that
  // comes after it changes nothing.
  while (!copies.cancelled->load() && !complete()) {
    if (stopping_) break;
    const net::ReadResult got = exchange->read(buffer.data(), buffer.size());
    if (got.error != net::httperr::kNone) {
      readError = true;
      break;
    }
    if (got.bytes == 0) {
      endOfData = true;
      break;
    }
    out.write(buffer.data(), static_cast<std::streamsize>(got.bytes));
    if (!out) {
      writeError = true;
      break;
    }
    count += static_cast<std::int64_t>(got.bytes);
    const std::uint64_t now = options_.clock->nowMs();
    if (now - lastPost >= kProgressIntervalMs) {
      lastPost = now;
      std::lock_guard lock(mutex_);
      if (auto it = store_.find(id); it != store_.end()) it->second.done = count;
      postListLocked();
    }
  }
  out.close();
  if (!out) writeError = true;
  {
    std::lock_guard lock(mutex_);
    if (auto it = store_.find(id); it != store_.end()) it->second.done = count;
  }

  if (copies.cancelled->load()) return {0, 0, true};  // removed: the record is gone
  if (writeError) return {dlstatus::kFailed, dlreason::kFile};
  if (complete()) return finishPartialFile(copies);
  if (stopping_) return {dlstatus::kPending, dlreason::kNone};
  if (readError) return networkFailure;
  return {dlstatus::kFailed, dlreason::kShort};  // the data ended before the announced size
}

DownloadManager::TransferOutcome DownloadManager::finishPartialFile(const TransferCopies& copies) {
  // On disk before it takes its final name: after a power cut a finished file is whole.
  os::flushFileToDisk(copies.part);
  if (!os::replaceFile(copies.part, copies.final)) return {dlstatus::kFailed, dlreason::kFile};
  return {dlstatus::kSucceeded, dlreason::kNone};
}

}  // namespace ixo
