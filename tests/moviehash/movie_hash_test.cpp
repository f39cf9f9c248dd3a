#include "common/text.h"
#include "moviehash/movie_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;

std::uint64_t wordAt(const std::string& bytes, std::size_t offset) {
  std::uint64_t w = 0;
  for (int b = 7; b >= 0; --b) w = (w << 8) | static_cast<unsigned char>(bytes[offset + b]);
  return w;
}

std::string hex16(std::uint64_t v) {
  char t[17];
  std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(v));
  return t;
}

std::string fileUrl(const fs::path& p) {
  const std::u8string utf8 = p.u8string();
  return fileUriFromPath(std::string(utf8.begin(), utf8.end()));
}

TEST(MovieHashFormat, SmallFileCountsItsWholeWordsTwice) {
  std::string bytes(100, '\0');
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 8 <= 96; i += 8) sum += wordAt(bytes, i);
  EXPECT_EQ(formatMovieHash(100, bytes, bytes), hex16(100 + 2 * sum));
  EXPECT_EQ(formatMovieHash(1, "", ""), "0000000000000001");  // leading zeros
  // Wrap-around of the 64-bit sum.
  EXPECT_EQ(formatMovieHash(2, std::string(8, '\xFF'), ""), "0000000000000001");
}

TEST(MovieHashLocal, FilesAndAddresses) {
  test::TempDir dir;
  const std::string big = test::patternBytes(3, 1000000);
  test::writeFile(dir.path() / "A B.mkv", big);
  std::uint64_t sum = 1000000;
  for (std::size_t i = 0; i < 65536; i += 8) sum += wordAt(big, i) + wordAt(big, 1000000 - 65536 + i);
  const std::string expected = hex16(sum);
  const std::string url = fileUrl(dir.path()) + "/A%20B.mkv";
  EXPECT_EQ(computeMovieHash("ua", url), expected);
  EXPECT_EQ(computeMovieHash("ua", "FILE:" + url.substr(5)), expected);  // scheme in any case
  test::writeFile(dir.path() / "empty.mkv", "");
  EXPECT_EQ(computeMovieHash("ua", fileUrl(dir.path() / "empty.mkv")), "");
  EXPECT_EQ(computeMovieHash("ua", fileUrl(dir.path() / "missing.mkv")), "");
  EXPECT_EQ(computeMovieHash("ua", fileUrl(dir.path())), "");  // a folder
  EXPECT_EQ(computeMovieHash("ua", "file://" + (dir.path() / "A B.mkv").string().substr(1)), "");
  EXPECT_EQ(computeMovieHash("ua", "ftp://127.0.0.1/a.mkv"), "");
  EXPECT_EQ(computeMovieHash("ua", "a.mkv"), "");
  EXPECT_EQ(computeMovieHash("ua", ""), "");
}

TEST(MovieHashLocal, FileUrlDecoding) {
#ifdef _WIN32
  EXPECT_EQ(localPathFromFileUrl("FILE:///C:/Films/A%20B.mkv"), "C:\\Films\\A B.mkv");
#else
  EXPECT_EQ(localPathFromFileUrl("FILE:///home/Films/A%20B+%c3%a9.mkv"), "/home/Films/A B+\xC3\xA9.mkv");
  EXPECT_EQ(localPathFromFileUrl("file:///a%2"), "/a%2");
#endif
}

// On Windows only a path on a drive of this machine is opened: the others may name a server,
// which Windows would connect to with the user's credentials.
TEST(MovieHashLocal, OnlyDrivePathsCountAsLocalOnWindows) {
  for (const char* local : {"C:\\Films\\a.mkv", "d:/a.mkv", "Z:\\"}) EXPECT_TRUE(isLocalDrivePath(local)) << local;
  for (const char* other : {"\\\\server\\share\\a.mkv", "//server/share/a.mkv", "\\/server/a",
                            "\\\\?\\UNC\\server\\share\\a", "\\\\.\\pipe\\x", "\\??\\UNC\\server\\a",
                            "\\Films\\a.mkv", "C:a.mkv", "a.mkv", "1:\\a", "", "C:"})
    EXPECT_FALSE(isLocalDrivePath(other)) << other;
#ifdef _WIN32
  EXPECT_EQ(localPathFromFileUrl("file://///server/share/a.mkv"), "\\\\server\\share\\a.mkv");
  EXPECT_EQ(localPathFromFileUrl("file:///%5C%5Cserver%5Cshare%5Ca.mkv"), "\\\\server\\share\\a.mkv");
  // Wine maps \\server\share to the folder dosdevices/unc/server/share of its prefix, so a real
  // file stands behind this address here: it is still not opened.
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix) {
    const fs::path share = fs::path("Z:" + std::string(prefix)) / "dosdevices" / "unc" / "ixo-server" / "share";
    fs::create_directories(share);
    test::writeFile(share / "a.mkv", test::patternBytes(0, 1000));
    ASSERT_EQ(test::readFile(fs::path(L"\\\\ixo-server\\share\\a.mkv")).size(), 1000u) << "reachable";
    EXPECT_EQ(computeMovieHash("ua", "file://///ixo-server/share/a.mkv"), "");
    EXPECT_EQ(computeMovieHash("ua", "file:///%5C%5Cixo-server%5Cshare%5Ca.mkv"), "");
    fs::remove_all(share.parent_path());
  }
#endif
}

TEST(MovieHashLocal, AddressThatIsNotUtf8GivesTheEmptyHash) {
  // Windows cannot name such a file; its path conversion must not throw out of the thread.
  EXPECT_EQ(computeMovieHash("ua", "file:///%FF%FE/x.mkv"), "");
}

#ifndef _WIN32
TEST(MovieHashLocal, APipeAnswersAtOnceWithTheEmptyHash) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "pipe.mkv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto hash = std::async(std::launch::async, [&] { return computeMovieHash("ua", fileUrl(fifo)); });
  const bool answered = hash.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!answered) std::ofstream(fifo) << "x";  // releases an open that waits for a writer
  EXPECT_TRUE(answered);
  EXPECT_EQ(hash.get(), "");
}
#endif

TEST(MovieHashRemote, EqualsTheLocalHashWithTwoRangeRequests) {
  test::TempDir dir;
  for (std::size_t size : {std::size_t{10000}, std::size_t{1000000}}) {
    SCOPED_TRACE(size);
    const std::string video = test::patternBytes(size, size);
    test::writeFile(dir.path() / "v.mp4", video);
    test::TestServer server([&](const auto& rq, auto& c) { test::serveBytes(rq, c, video); });
    EXPECT_EQ(computeMovieHash("ua", server.url("/v.mp4?t=1")),
              computeMovieHash("ua", fileUrl(dir.path() / "v.mp4")));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Range"), "bytes=0-65535");
    EXPECT_EQ(requests[0].target, "/v.mp4?t=1");
    EXPECT_EQ(requests[0].header("User-Agent"), "ua");
    EXPECT_EQ(requests[1].header("Range"), size == 10000 ? "bytes=0-9999" : "bytes=934464-999999");
  }
}

// The length limit is on the path: a signed address may carry a long query.
TEST(MovieHashRemote, LongQueryIsFineButALongPathGivesTheEmptyHash) {
  test::TempDir dir;
  const std::string video = test::patternBytes(0, 10000);
  test::writeFile(dir.path() / "v.mp4", video);
  test::TestServer server([&](const auto& rq, auto& c) { test::serveBytes(rq, c, video); });
  EXPECT_EQ(computeMovieHash("ua", server.url("/v.mp4?sig=" + std::string(9000, 's'))),
            computeMovieHash("ua", fileUrl(dir.path() / "v.mp4")));
  EXPECT_EQ(computeMovieHash("ua", server.url("/" + std::string(8191, 'p'))), "");
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST(MovieHashRemote, ServersThatDoNotAnswerTheRangeGiveAnEmptyHash) {
  const std::string video = test::patternBytes(0, 200000);
  const test::Handler handlers[] = {
      [&](const auto&, auto& c) { c.respond(200, "OK", video); },  // Range ignored
      [&](const auto&, auto& c) {  // Content-Range for another start
        c.respond(206, "Partial", video.substr(0, 65536), {{"Content-Range", "bytes 1-65536/200000"}});
      },
      [&](const auto&, auto& c) {  // no Content-Range
        c.respond(206, "Partial", video.substr(0, 65536));
      },
      [&](const auto&, auto& c) { c.respond(404, "Not Found", "no"); },
      [&](const auto& rq, auto& c) {  // the tail is one byte short
        if (rq.header("Range") == "bytes=0-65535") return test::serveBytes(rq, c, video);
        c.respond(206, "Partial", video.substr(134464, 65535), {{"Content-Range", "bytes 134464-199998/200000"}});
      },
  };
  for (const auto& h : handlers) {
    test::TestServer server(h);
    EXPECT_EQ(computeMovieHash("ua", server.url("/v")), "");
  }
  EXPECT_EQ(computeMovieHash("ua", "http://127.0.0.1:9/v"), "");
}

TEST(MovieHashRemote, AnOversizedAnswerIsReadOnlyUpTo128KiB) {
  // Claims the asked range of a 4,000,000-byte video but sends far more: the reader stops after
  // 128 KiB. The answer stays small enough for the socket buffers, so the server never waits on a
  // reader that has stopped.
  const std::string video = test::patternBytes(0, 400000);
  test::TestServer server([&](const auto& rq, auto& c) {
    c.respond(206, "Partial", video,
              {{"Content-Range", rq.header("Range") == "bytes=0-65535" ? "bytes 0-65535/4000000"
                                                                        : "bytes 3934464-3999999/4000000"}});
  });
  std::int64_t total = 0;
  std::string bytes;
  const auto session = net::openHttpSession({"ua", {}, false});
  ASSERT_TRUE(fetchRange(*session, server.url("/v"), 0, 65535, total, bytes));
  EXPECT_EQ(total, 4000000);
  EXPECT_GT(bytes.size(), 131072u);
  EXPECT_LE(bytes.size(), 131072u + 65536u);
  // The tail then has more than N bytes: not a valid block.
  EXPECT_EQ(computeMovieHash("ua", server.url("/v")), "");
}

TEST(MovieHashRequest, EachRequestAnswersOnceWithItsOwnId) {
  test::TempDir dir;
  const std::string a = test::patternBytes(1, 70000), b = test::patternBytes(2, 90000);
  test::writeFile(dir.path() / "a.bin", a);
  test::writeFile(dir.path() / "b.bin", b);
  std::atomic<int> arrived{0};
  test::TestServer server([&](const auto& rq, auto& c) {
    ++arrived;
    for (int i = 0; i < 500 && arrived < 2; ++i) c.stall(10);  // both requests overlap
    test::serveBytes(rq, c, rq.target == "/a" ? a : b);
  });
  test::EventRecorder events;
  MovieHash hashes(events.poster(), "ua");
  hashes.request(server.url("/a"), 1);
  hashes.request(server.url("/b"), 2);
  hashes.request("ftp://x", 18446744073709551615ull);
  ASSERT_TRUE(events.waitForCount(3));
  hashes.stop();  // every request has ended: nothing more can arrive
  const auto all = events.events();
  ASSERT_EQ(all.size(), 3u);
  const std::set<std::string> got(all.begin(), all.end());
  EXPECT_TRUE(got.count("{\"ev\":\"moviehash\",\"payload\":{\"id\":1,\"hash\":\"" +
                        computeMovieHash("ua", fileUrl(dir.path() / "a.bin")) + "\"}}"));
  EXPECT_TRUE(got.count("{\"ev\":\"moviehash\",\"payload\":{\"id\":2,\"hash\":\"" +
                        computeMovieHash("ua", fileUrl(dir.path() / "b.bin")) + "\"}}"));
  EXPECT_TRUE(got.count("{\"ev\":\"moviehash\",\"payload\":{\"id\":18446744073709551615,\"hash\":\"\"}}"));

  hashes.request(server.url("/a"), 3);  // after stop: answered at once, with the empty hash
  EXPECT_EQ(events.events().back(), "{\"ev\":\"moviehash\",\"payload\":{\"id\":3,\"hash\":\"\"}}");
}

}  // namespace
}  // namespace ixo
