// Reliability: a process running downloads is killed (SIGKILL) at random moments — while it
// loads the index, starts transfers, writes, renames or saves — and restarted, with more
// downloads added as the rounds go. After every kill the index loads; in the end every file is
// byte-identical to what the server sent. IXO_KILL_ROUNDS sets the number of rounds (the
// reliability script runs 50).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "common/text.h"
#include "downloads/download_index.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait.h"

extern char** environ;

namespace ixo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kMaxDownloads = 5;

// file-<id>.bin: the pattern, 3 MiB plus id * 100 KiB plus a few odd bytes.
std::uint64_t sizeOf(std::int64_t id) { return (3u << 20) + static_cast<std::uint64_t>(id) * 102400 + 7; }

std::int64_t idOf(const std::string& path) {
  const auto dash = path.rfind('-');
  return dash == std::string::npos ? 0 : std::atoll(path.c_str() + dash + 1);
}

// Serves the pattern slowly (64 KiB pieces), honouring "bytes=N-", so that kills land mid-body.
void serveSlowly(const test::TestRequest& rq, test::TestConnection& c) {
  const std::uint64_t total = sizeOf(idOf(rq.target));
  std::uint64_t from = 0;
  const auto range = rq.header("Range");
  if (range && range->rfind("bytes=", 0) == 0) from = std::stoull(range->substr(6));
  std::string head = from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                    std::to_string(from) + "-" + std::to_string(total - 1) + "/" +
                                    std::to_string(total) + "\r\n"
                              : std::string("HTTP/1.1 200 OK\r\n");
  head += "Content-Length: " + std::to_string(total - from) + "\r\nConnection: close\r\n\r\n";
  if (!c.send(head)) return;
  for (std::uint64_t at = from; at < total; at += 65536) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(65536, total - at));
    if (!c.send(test::patternBytes(at, n)) || !c.stall(4)) return;
  }
}

pid_t spawnHelper(const std::string& folder, const std::string& base, std::int64_t count) {
  const std::string program = DL_KILL_HELPER;
  const std::string n = std::to_string(count);
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                  const_cast<char*>(base.c_str()), const_cast<char*>(n.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
  return pid;
}

// True when a partial file in folder has bytes: a kill now lands in the middle of a body.
bool aPartialFileHasBytes(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() != ".part") continue;
    const auto size = fs::file_size(it->path(), error);
    if (!error && size > 0) return true;
  }
  return false;
}

bool ended(pid_t pid) {  // without reaping it
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int rounds() {
  const char* text = std::getenv("IXO_KILL_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 12;
}

TEST(DownloadKill, KilledAtRandomMomentsEveryDownloadStillEndsByteIdentical) {
  test::TempDir dir;
  test::TestServer server(serveSlowly);
  const std::string base = server.url("/files");
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  const int total = rounds();
  int kills = 0;
  for (int round = 0; round < total; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of " + std::to_string(total) + ", seed " +
                 std::to_string(seed));
    const std::int64_t count = std::min<std::int64_t>(1 + round * kMaxDownloads / total, kMaxDownloads);
    const pid_t pid = spawnHelper(dir.path().string(), base, count);
    ASSERT_GT(pid, 0);
    // Anywhere from start-up (index load, first save) to the middle of the transfers; every third
    // round in the middle of a body for sure, however slow the machine.
    if (round % 3 == 2)
      test::waitUntil([&] { return aPartialFileHasBytes(dir.path()) || ended(pid); });
    else
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 400000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++kills;
    else ASSERT_EQ(WEXITSTATUS(status), 0) << "the helper failed";
    // After every kill the index is absent (killed before the first save) or loads whole.
    if (!fs::exists(dir.path() / "index.txt")) continue;
    const DownloadStore store = parseDownloadIndex(readDownloadIndex(dir.path()));
    ASSERT_GE(store.size(), 1u);
    ASSERT_LE(store.size(), static_cast<std::size_t>(count));
    for (const auto& [id, record] : store) {
      EXPECT_EQ(record.fileName, utf8ToUtf16("file-" + std::to_string(id) + ".bin"));
      EXPECT_EQ(record.url, base + "/file-" + std::to_string(id) + ".bin");
      EXPECT_NE(record.status, 16) << "download " << id << " stored as failed";
      // A finished record's file is complete at every point, whatever the kill interrupted.
      if (record.status == 8) {
        EXPECT_TRUE(test::readFile(dir.path() / ("file-" + std::to_string(id) + ".bin")) ==
                    test::patternBytes(0, sizeOf(id)))
            << "download " << id;
      }
    }
  }
  EXPECT_GT(kills, 0);
  const pid_t pid = spawnHelper(dir.path().string(), base, kMaxDownloads);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const DownloadStore store = parseDownloadIndex(readDownloadIndex(dir.path()));
  ASSERT_EQ(store.size(), static_cast<std::size_t>(kMaxDownloads));
  for (std::int64_t id = 1; id <= kMaxDownloads; ++id) {
    EXPECT_EQ(store.at(id).status, 8);
    EXPECT_EQ(store.at(id).done, static_cast<std::int64_t>(sizeOf(id)));
    EXPECT_TRUE(test::readFile(dir.path() / ("file-" + std::to_string(id) + ".bin")) ==
                test::patternBytes(0, sizeOf(id)))
        << "download " << id;
    EXPECT_FALSE(fs::exists(dir.path() / ("file-" + std::to_string(id) + ".bin.part")));
  }
  // Restarts resumed with Range requests rather than starting over.
  std::size_t ranged = 0;
  for (const auto& rq : server.requests()) ranged += rq.header("Range").has_value();
  EXPECT_GT(ranged, 0u);
}

}  // namespace
}  // namespace ixo
