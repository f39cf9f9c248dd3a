// Reliability: a process running a download is killed (SIGKILL) at random moments, restarted,
// and the download still ends with a readable index and a byte-identical file.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "downloads/download_index.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait.h"

extern char** environ;

namespace ixo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kTotal = 24 * 1024 * 1024;

// Serves the pattern slowly (256 KiB pieces), honouring "bytes=N-", so a kill lands mid-body.
void serveSlowly(const test::TestRequest& rq, test::TestConnection& c) {
  std::uint64_t from = 0;
  const auto range = rq.header("Range");
  if (range && range->rfind("bytes=", 0) == 0) from = std::stoull(range->substr(6));
  std::string head = from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                    std::to_string(from) + "-" + std::to_string(kTotal - 1) + "/" +
                                    std::to_string(kTotal) + "\r\n"
                              : std::string("HTTP/1.1 200 OK\r\n");
  head += "Content-Length: " + std::to_string(kTotal - from) + "\r\nConnection: close\r\n\r\n";
  if (!c.send(head)) return;
  for (std::uint64_t at = from; at < kTotal; at += 262144) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(262144, kTotal - at));
    if (!c.send(test::patternBytes(at, n)) || !c.stall(10)) return;
  }
}

pid_t spawnHelper(const std::string& folder, const std::string& url) {
  const std::string program = DL_KILL_HELPER;
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                  const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
  return pid;
}

TEST(DownloadKill, KilledAtRandomMomentsTheDownloadStillEndsByteIdentical) {
  test::TempDir dir;
  test::TestServer server(serveSlowly);
  const std::string url = server.url("/big.bin");
  std::mt19937 random(std::random_device{}());
  int kills = 0;
  for (int round = 0; round < 6; ++round) {
    const pid_t pid = spawnHelper(dir.path().string(), url);
    ASSERT_GT(pid, 0);
    // Once bytes are arriving, kill at a random moment of the transfer.
    const fs::path part = dir.path() / "big.bin.part";
    test::waitUntil([&] {
      std::error_code ec;
      return fs::file_size(part, ec) > 0 && !ec;
    }, 5s);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) break;  // finished before the kill
    ++kills;
    // After every kill the index is absent (killed before the first save) or complete.
    if (!fs::exists(dir.path() / "index.txt")) continue;
    const DownloadStore store = parseDownloadIndex(readDownloadIndex(dir.path()));
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store.at(1).fileName, u"big.bin");
    EXPECT_EQ(store.at(1).url, url);
  }
  EXPECT_GT(kills, 0);
  const pid_t pid = spawnHelper(dir.path().string(), url);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test::readFile(dir.path() / "big.bin") == test::patternBytes(0, kTotal));
  const DownloadStore store = parseDownloadIndex(readDownloadIndex(dir.path()));
  EXPECT_EQ(store.at(1).status, 8);
  EXPECT_EQ(store.at(1).done, static_cast<std::int64_t>(kTotal));
  // Restarts resumed with Range requests rather than starting over.
  std::size_t ranged = 0;
  for (const auto& rq : server.requests()) ranged += rq.header("Range").has_value();
  EXPECT_GT(ranged, 0u);
}

}  // namespace
}  // namespace ixo
