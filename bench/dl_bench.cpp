// Download and movie-hash figures, each beside its baseline in the same run:
// - a 1 GiB loopback file downloaded by the download manager vs `curl -o` from the same
//   server (throughput ratio, client CPU seconds per GiB), both for the transfer alone and
//   with the final flush to disk: the manager flushes a finished file before it takes its name
//   (so a power cut never leaves a truncated video under the final name), curl does not, so
//   curl's side then gets the same fsync;
// - the movie hash of a 4 GiB sparse local file (time per hash);
// - the number of HTTP requests for the movie hash of a remote video (two).
// Prints figures; asserts nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "downloads/download_manager.h"
#include "moviehash/movie_hash.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kFileBytes = 1ull << 30;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The same 1 MiB block until 1 GiB is out: the server costs next to nothing.
void serveGiB(const ixo::test::TestRequest&, ixo::test::TestConnection& c) {
  static const std::string block = ixo::test::patternBytes(0, 1 << 20);
  if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kFileBytes) +
              "\r\nConnection: close\r\n\r\n"))
    return;
  for (std::uint64_t sent = 0; sent < kFileBytes; sent += block.size())
    if (!c.send(block)) return;
}

struct Run {
  double seconds = 0;   // the transfer alone: until the last byte was written
  double flushed = 0;   // until the file was also flushed to disk
  double cpu = 0;  // the process's CPU (server included) or the child's
};

double fsyncSeconds(const fs::path& file) {
  const auto t0 = Clock::now();
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return secondsSince(t0);
}

Run runCurl(const std::string& url, const fs::path& out) {
  const double children = cpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-s", "-o", out.c_str(), url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = secondsSince(t0);
  const double cpu = cpuSeconds(RUSAGE_CHILDREN) - children;
  return {seconds, seconds + fsyncSeconds(out), cpu};
}

Run runManager(const std::string& url, const fs::path& folder) {
  ixo::DownloadManager manager;
  manager.init(folder, [](std::string) { return true; }, "ua");
  const double self = cpuSeconds(RUSAGE_SELF);
  const auto t0 = Clock::now();
  manager.start(1, url, "", "big.bin");
  double transferred = 0;  // the record's count reaches the size once the last write is done
  for (;;) {
    const auto store = manager.snapshot();
    if (transferred == 0 && store.at(1).done >= static_cast<std::int64_t>(kFileBytes)) transferred = secondsSince(t0);
    if (store.at(1).status >= 8) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double total = secondsSince(t0);
  Run r{transferred > 0 ? transferred : total, total, cpuSeconds(RUSAGE_SELF) - self};
  manager.shutdown();
  return r;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("ixo-dl-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "manager");

  {
    ixo::test::TestServer server(serveGiB);
    const std::string url = server.url("/big.bin");
    // Alternate the two clients so that the page cache and the disk treat them alike.
    std::vector<double> curlSec, mgrSec, curlFlushed, mgrFlushed, curlCpu, mgrCpu, serverCpu;
    for (int round = 0; round < 3; ++round) {
      const double selfBefore = cpuSeconds(RUSAGE_SELF);
      const Run c = runCurl(url, dir / "curl.bin");
      serverCpu.push_back(cpuSeconds(RUSAGE_SELF) - selfBefore);  // the server alone
      fs::remove(dir / "curl.bin");
      const Run m = runManager(url, dir / "manager");
      fs::remove_all(dir / "manager");
      fs::create_directories(dir / "manager");
      curlSec.push_back(c.seconds);
      curlFlushed.push_back(c.flushed);
      curlCpu.push_back(c.cpu);
      mgrSec.push_back(m.seconds);
      mgrFlushed.push_back(m.flushed);
      mgrCpu.push_back(m.cpu);
    }
    const auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double cs = median(curlSec), ms = median(mgrSec), sc = median(serverCpu);
    const double cf = median(curlFlushed), mf = median(mgrFlushed);
    std::printf("download 1 GiB loopback, transfer alone: curl -o %.2f s (%.0f MiB/s), manager %.2f s (%.0f MiB/s)\n",
                cs, 1024 / cs, ms, 1024 / ms);
    std::printf("download 1 GiB loopback, with the flush: curl -o + fsync %.2f s (%.0f MiB/s), manager %.2f s "
                "(%.0f MiB/s)\n", cf, 1024 / cf, mf, 1024 / mf);
    std::printf("download throughput ratio manager/curl: transfer alone %.3f, both flushed %.3f, "
                "manager flushed vs curl -o unflushed %.3f (target >= 0.95)\n", cs / ms, cf / mf, cs / mf);
    std::printf("client CPU per GiB: curl %.2f s, manager %.2f s (process CPU minus the server's %.2f s)\n",
                median(curlCpu), median(mgrCpu) - sc, sc);
  }

  {
    const fs::path sparse = dir / "sparse.mkv";
    { std::FILE* f = std::fopen(sparse.c_str(), "wb"); std::fclose(f); }
    fs::resize_file(sparse, 4ull << 30);
    const std::string url = "file://" + sparse.string();
    std::vector<double> times;
    std::string hash;
    for (int i = 0; i < 20; ++i) {
      const auto t0 = Clock::now();
      hash = ixo::computeMovieHash("ua", url);
      times.push_back(secondsSince(t0) * 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("movie hash of a 4 GiB sparse file: %s, median %.3f ms, max %.3f ms\n", hash.c_str(),
                times[times.size() / 2], times.back());
  }

  {
    const std::string video = ixo::test::patternBytes(0, 50 << 20);
    ixo::test::TestServer server([&](const auto& rq, auto& c) { ixo::test::serveBytes(rq, c, video); });
    const auto t0 = Clock::now();
    const std::string hash = ixo::computeMovieHash("ua", server.url("/v.mkv"));
    std::printf("movie hash of a 50 MiB remote video: %s in %.1f ms with %zu requests (expected 2)\n",
                hash.c_str(), secondsSince(t0) * 1000, server.requestCount());
  }
  fs::remove_all(dir);
  return 0;
}
