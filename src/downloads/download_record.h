// One download as the store keeps it, and the codes it reports to the page.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/http.h"

namespace ixo {

namespace dlstatus {
inline constexpr std::int32_t kPending = 1;    // not started yet, or left by a shutdown to resume
inline constexpr std::int32_t kRunning = 2;
inline constexpr std::int32_t kSucceeded = 8;  // the finished file exists under fileName
inline constexpr std::int32_t kFailed = 16;    // reason tells why
}  // namespace dlstatus

namespace dlreason {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kNetwork = -1;    // no answer, failed read; or a finished file vanished
inline constexpr std::int32_t kShort = -2;      // the body ended before the announced size
inline constexpr std::int32_t kFile = -3;       // opening, writing or renaming the partial file failed
inline constexpr std::int32_t kBadUrl = 400;    // the address cannot be parsed
// Any other value: the HTTP status of an answer other than 200 and 206.
}  // namespace dlreason

// The transfer's current HTTP exchange, shared between the transfer thread (which owns the
// exchange) and remove/shutdown (which cancel it from another thread). The lock makes sure a
// cancel never reaches an exchange that its owner has already destroyed.
class RequestSlot {
 public:
  void set(net::HttpExchange* exchange) {
    std::lock_guard lock(mutex_);
    current_ = exchange;
  }
  void clear() { set(nullptr); }
  // Cancels the exchange in the slot, if any, and empties the slot.
  void cancel() {
    std::lock_guard lock(mutex_);
    if (current_) current_->cancel();
    current_ = nullptr;
  }

 private:
  std::mutex mutex_;
  net::HttpExchange* current_ = nullptr;
};

struct DownloadRecord {
  std::int64_t id = 0;
  std::string url;             // as received (TAB, CR and LF removed, see cleanDownloadUrl)
  std::u16string fileName;     // name of the finished file inside the downloads folder
  std::string title;           // TAB, CR and LF replaced by spaces; may be empty
  std::int32_t status = dlstatus::kPending;
  std::int64_t done = 0;       // bytes in the partial or finished file
  std::int64_t total = -1;     // expected size of the whole file; -1 while unknown
  std::int32_t reason = dlreason::kNone;
  // Shared with the transfer thread, which keeps using them after the record is erased.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<RequestSlot> request = std::make_shared<RequestSlot>();
};

}  // namespace ixo
