/*
 * Drives a DownloadManager end to end against a scripted HTTP server and checks the resulting
 * record, the files on disk and the posted events. A download enters either through start() with a
 * new address, or through init() on a folder where index.txt and a .part file were prepared first.
 * Transfers run in the background, so a test waits for a posted event or a change on disk before
 * it looks at snapshot(), the folder or the server's request log. In rows and index lines, status
 * 1 is a pending download, 2 a running one, 8 a success and 16 a failure explained by its reason.
 * Tests about exact timing pass their own clock in the options, since the transfer reads it at
 * known points.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include "common/text.h"
#include "downloads/download_manager.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The closing comma is part of the match: row(1, 1) ends in "status":1, and so cannot match a row
// whose status is 16.
std::string row(std::int64_t id, int status) {
  return "{\"id\":" + std::to_string(id) + ",\"status\":" + std::to_string(status) + ",";
}

// Stands in for the desktop side of the manager. The flag is atomic and the list is filled under a
// mutex because the calls may come from a transfer thread while the test thread runs. Tests read
// the list without the lock, after waiting for the final row, which is posted after the notice.
class RecordingNotifier : public DownloadNotifier {
 public:
  std::atomic<bool> inFront{false};
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> shown;
  bool windowInFront() override { return inFront; }
  void showNotice(const std::string& title, const std::string& text) override {
    std::lock_guard lock(mutex);
    shown.emplace_back(title, text);
  }
};

// An interrupted download as a previous run left it: its record at status 1 and its partial file.
void leaveInterrupted(const fs::path& folder, const std::string& url, const std::string& name,
                      const std::string& partial) {
  // Tab-separated fields: id, status, bytes done, total (-1 while unknown), reason, file name,
  // address, title. The done field stays 0 even when the partial file has bytes, so a resume that
  // asks for the right range must have taken its offset from the file's size.
  writeFile(folder / "index.txt", "1\t1\t0\t-1\t0\t" + name + "\t" + url + "\t\n");
  writeFile(folder / (name + ".part"), partial);
}

// Gives each test a fresh folder, event recorder, notifier and manager. The manager is left
// uninitialised, so a test can prepare the folder or the options before it calls init().
class DownloadTransfer : public ::testing::Test {
 protected:
  // Waits for the final status (8 or 16) of download 1.
  DownloadRecord waitFinal() {
    // Accepts success and failure alike, so a download that ends the wrong way fails in the test's
    // own checks at once instead of running into the timeout.
    events.waitFor([](const std::string& e) {
      return contains(e, row(1, 8)) || contains(e, row(1, 16));
    });
    return manager.snapshot().at(1);
  }

  // Starts one download and waits for its final status (8 or 16).
  DownloadRecord runOne(const std::string& url, const std::string& name = "Film.mp4",
                        const std::string& title = "") {
    // start() takes the title before the file name, the reverse of this helper's parameters.
    manager.start(1, url, title, name);
    events.waitFor([](const std::string& e) {
      return contains(e, row(1, 8)) || contains(e, row(1, 16));
    });
    return manager.snapshot().at(1);
  }

  // The order of these members matters: the manager is declared last and so destroyed first, while
  // the recorder that its poster points to and the folder it writes in still exist.
  test::TempDir dir;
  test::EventRecorder events;
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  DownloadManager manager;
};

// init() alone restarts the download, so the folder has to be prepared before it. The partial file
// holds the first 1000000 bytes of the served pattern and the request asks for the rest; a wrong
// offset or a restart would show in the Range header or in the joined file.
TEST_F(DownloadTransfer, ResumeWith206AppendsToThePartialFile) {
  test::TestServer server([](const auto& rq, auto& c) { test::servePattern(rq, c, 1500000); });
  leaveInterrupted(dir.path(), server.url("/v.mp4"), "Film.mp4", test::patternBytes(0, 1000000));
  manager.init(dir.path(), events.poster(), "ua", notifier);
  const DownloadRecord r = waitFinal();
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.done, 1500000);
  EXPECT_EQ(r.total, 1500000);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000000-");
  EXPECT_TRUE(readFile(dir.path() / "Film.mp4") == test::patternBytes(0, 1500000));
  EXPECT_FALSE(fs::exists(dir.path() / "Film.mp4.part"));
}

// A 200 answer carries the whole body even though a range was asked for. The old partial file is
// filled with 'x', so bytes kept from it would show up in the final comparison.
TEST_F(DownloadTransfer, AnswerWithoutRangeSupportStartsOver) {
  const std::string body = test::patternBytes(7, 1500000);
  test::TestServer server([&](const auto&, auto& c) { c.respond(200, "OK", body); });
  leaveInterrupted(dir.path(), server.url("/v.mp4"), "Film.mp4", std::string(1000000, 'x'));
  manager.init(dir.path(), events.poster(), "ua", notifier);
  const DownloadRecord r = waitFinal();
  EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000000-");
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.total, 1500000);
  EXPECT_TRUE(readFile(dir.path() / "Film.mp4") == body);
}

// With nothing on disk there is nothing to continue, so the request must be a plain one rather
// than one with "bytes=0-".
TEST_F(DownloadTransfer, EmptyPartialFileSendsNoRange) {
  test::TestServer server([](const auto& rq, auto& c) { test::servePattern(rq, c, 300000); });
  leaveInterrupted(dir.path(), server.url("/v"), "Film.mp4", "");
  manager.init(dir.path(), events.poster(), "ua", notifier);
  EXPECT_EQ(waitFinal().status, 8);
  EXPECT_FALSE(server.requests()[0].header("Range").has_value());
  EXPECT_TRUE(readFile(dir.path() / "Film.mp4") == test::patternBytes(0, 300000));
}

// Each case has its own folder, recorder, server and manager, so id 1 can be used again and no
// state passes from one case to the next. The fixture's own manager stays unused here.
TEST_F(DownloadTransfer, Outcomes) {
  struct Case {
    const char* what;
    std::string path;  // appended to the server's address; "!" + text: use the text as url
    std::string partial;
    test::Handler handler;
    // The reason is 0 on success, an HTTP status when the answer or the address is refused, or a
    // negative code when the transfer itself breaks: -1 for connection trouble or an unusable
    // range, -2 for a body shorter than announced.
    int status, reason;
    // Stays -1 when no usable length was learnt, as with a chunked body.
    std::int64_t total;
  };
  const Case cases[] = {
      {"no length, ends cleanly", "/v", "",
       [](const auto&, auto& c) { c.respondChunked(200, {"abc", "def"}); }, 8, 0, -1},
      {"not found", "/v", "", [](const auto&, auto& c) { c.respond(404, "Not Found", "no"); },
       16, 404, -1},
      // 416 with the size the partial file has: it was whole, only the rename was missing
      {"partial already complete", "/v", test::patternBytes(0, 5000),
       [](const auto& rq, auto& c) { test::servePattern(rq, c, 5000); }, 8, 0, 5000},
      {"partial longer than the video", "/v", test::patternBytes(0, 5000),
       [](const auto& rq, auto& c) { test::servePattern(rq, c, 4000); }, 16, 416, -1},
      {"reset during the body", "/v", "",
       [](const auto&, auto& c) {
         // The pause before the reset gives the client time to read the headers. A reset can
         // discard data that was not read yet, and then the expected total of 100000 would never
         // be learnt.
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         c.send(std::string(100, 'a'));
         c.stall(100);
         c.reset();
       },
       16, -1, 100000},
      {"206 for another range than the resume asked", "/v", test::patternBytes(0, 5000),
       [](const auto&, auto& c) {
         // The resume asks for bytes from 5000 on, but this answer starts at 0. Appending it would
         // put the first 5000 bytes in the file twice, so the download fails and the partial file
         // keeps its 5000 bytes.
         c.respond(206, "Partial Content", test::patternBytes(0, 8000),
                   {{"Content-Range", "bytes 0-7999/8000"}});
       },
       16, -1, -1},
      {"length past 64 bits, body ends after 10 bytes", "/v", "",
       [](const auto&, auto& c) {
         // This length is 2^64 + 10. Arithmetic that wraps at 64 bits would read it as 10, exactly
         // the size of the body sent, and the broken transfer would pass for a complete one. The
         // expected total shows that the value is capped instead.
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551626\r\nConnection: close\r\n\r\n");
         c.send("0123456789");
       },
       16, -2, INT64_MAX / 2},
      {"address without host", "!http://", "", {}, 16, 400, -1},
      {"other scheme", "!ftp://127.0.0.1/x", "", {}, 16, 400, -1},
      {"nobody listening", "!http://127.0.0.1:9/x", "", {}, 16, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir folder;
    test::EventRecorder rec;
    test::TestServer server(c.handler);
    const std::string url = c.path[0] == '!' ? c.path.substr(1) : server.url(c.path);
    DownloadManager m;
    // Has to come before init(), which reads the index and resumes what it finds there.
    if (!c.partial.empty()) leaveInterrupted(folder.path(), url, "a.mp4", c.partial);
    m.init(folder.path(), rec.poster(), "ua");
    // A case with a partial file is already running under id 1 after init(), and a second start
    // with that id would be ignored.
    if (c.partial.empty()) m.start(1, url, "", "a.mp4");
    const std::string last = rec.waitFor(
        [](const std::string& e) { return contains(e, row(1, 8)) || contains(e, row(1, 16)); });
    const DownloadRecord r = m.snapshot().at(1);
    EXPECT_EQ(r.status, c.status) << last;
    EXPECT_EQ(r.reason, c.reason) << last;
    EXPECT_EQ(r.total, c.total);
    if (!c.partial.empty() && c.status == 16) {  // a failed resume leaves the file as it was
      EXPECT_TRUE(readFile(folder.path() / "a.mp4.part") == c.partial);
    }
    // The index is read after shutdown() has returned, when no transfer can still be changing it.
    // A final status must be stored there, or the next run would take the download up again.
    m.shutdown();
    EXPECT_NE(readFile(folder.path() / "index.txt").find("1\t" + std::to_string(c.status) + "\t"),
              std::string::npos);
  }
}

// The server closes after 400 of the 1000 announced bytes. The end of the connection must not
// count as the end of the video, and the 400 bytes stay in the partial file.
TEST_F(DownloadTransfer, BodyEndingShortOfItsLengthFailsWithReasonMinus2) {
  test::TestServer server([](const auto&, auto& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
    c.send(std::string(400, 'a'));
  });
  manager.init(dir.path(), events.poster(), "ua");
  const DownloadRecord r = runOne(server.url("/v"));
  EXPECT_EQ(r.status, 16);
  EXPECT_EQ(r.reason, -2);
  EXPECT_EQ(r.total, 1000);
  EXPECT_EQ(fs::file_size(dir.path() / "Film.mp4.part"), 400u);
}

// The partial file cannot be opened, or cannot take its final name: the download fails with
// reason -3 and whatever stands in the way, and the bytes received, stay as they are.
TEST_F(DownloadTransfer, FileFailuresKeepWhatIsOnDisk) {
  test::TestServer server([](const auto& rq, auto& c) { test::servePattern(rq, c, 1000); });
  for (const std::string obstacle : {"a.mp4.part", "a.mp4"}) {
    SCOPED_TRACE("a folder named " + obstacle);
    test::TempDir folder;
    test::EventRecorder rec;
    // The record is written by hand because start() would number a name that is already taken, as
    // in "Film (2).mp4", and the blocked final name would never be tried.
    writeFile(folder.path() / "index.txt", "1\t1\t0\t-1\t0\ta.mp4\t" + server.url("/v") + "\t\n");
    fs::create_directories(folder.path() / obstacle);
    // The file inside makes the folder non-empty, so a plain remove cannot delete it, and its
    // content proves afterwards that the obstacle was left alone.
    writeFile(folder.path() / obstacle / "keep", "kept");
    DownloadManager m;
    m.init(folder.path(), rec.poster(), "ua");
    rec.waitFor([](const std::string& e) { return contains(e, row(1, 8)) || contains(e, row(1, 16)); });
    const DownloadRecord r = m.snapshot().at(1);
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.reason, -3);
    EXPECT_EQ(readFile(folder.path() / obstacle / "keep"), "kept");
    // Only here could the partial file be opened: all 1000 bytes arrived and just the rename
    // failed.
    if (obstacle == "a.mp4") {
      EXPECT_TRUE(readFile(folder.path() / "a.mp4.part") == test::patternBytes(0, 1000));
    }
    m.shutdown();
  }
}

#ifdef __linux__
// A disk that fills up during the transfer (a 1 MiB file system mounted for the test, which
// needs root): the download fails with reason -3, its partial file keeps the bytes that fit,
// and the list on the same disk is not lost for want of room to rewrite it.
TEST_F(DownloadTransfer, AFullDiskFailsTheDownloadAndKeepsTheList) {
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mounting a small file system needs root";
  // Unmounts on every way out of the test, a failed ASSERT included, and before the fixture
  // removes the folder that contains the mount point.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{disk};
  test::TestServer server([](const auto& rq, auto& c) { test::servePattern(rq, c, 3000000); });
  {
    // The inner scope ends this manager before the list is read back and the disk unmounted, since
    // a file still open there would keep the file system busy.
    DownloadManager m;
    m.init(disk, events.poster(), "ua");
    m.start(1, server.url("/v"), "Titre", "Film.mp4");
    events.waitFor([](const std::string& e) { return contains(e, row(1, 8)) || contains(e, row(1, 16)); });
    const DownloadRecord r = m.snapshot().at(1);
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.reason, -3);
    const std::string part = readFile(disk / "Film.mp4.part");
    EXPECT_GT(part.size(), 0u);
    // The length that fits is not fixed, so the check is that the file is an unbroken start of the
    // 3000000 bytes served.
    EXPECT_TRUE(part == test::patternBytes(0, part.size()));
    EXPECT_FALSE(fs::exists(disk / "Film.mp4"));
    m.shutdown();
  }
  const DownloadStore kept = parseDownloadIndex(readFile(disk / "index.txt"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.at(1).fileName, u"Film.mp4");
  EXPECT_EQ(kept.at(1).title, "Titre");
}
#endif

// The length limit is on the path: a signed address may carry a long query.
TEST_F(DownloadTransfer, LongQueryIsFineButALongPathIsRefused) {
  test::TestServer server([](const auto& rq, auto& c) { test::servePattern(rq, c, 1000); });
  manager.init(dir.path(), events.poster(), "ua");
  // Together with the path this is longer than the 8192-character path refused below, so a limit
  // on the whole target would reject it too.
  const std::string query = "?sig=" + std::string(9000, 's');
  DownloadRecord r = runOne(server.url("/v" + query));
  EXPECT_EQ(r.status, 8);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v" + query);
  // The slash and 8191 letters make a path of 8192 characters. The request count stays at 1
  // afterwards, which shows that the refusal happens before anything is sent.
  manager.start(2, server.url("/" + std::string(8191, 'p')), "", "Autre.mp4");
  events.waitFor([](const std::string& e) { return contains(e, row(2, 8)) || contains(e, row(2, 16)); });
  r = manager.snapshot().at(2);
  EXPECT_EQ(r.status, 16);
  EXPECT_EQ(r.reason, 400);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(DownloadTransfer, DuplicateIdIsIgnoredAndRemovalDeletesTheVideo) {
  test::TestServer server([](const auto& rq, auto& c) { test::servePattern(rq, c, 1000); });
  manager.init(dir.path(), events.poster(), "ua");
  runOne(server.url("/a"));
  // The second start must leave no trace: no event, no change to the record and no request, even
  // though its address, title and name all differ.
  const auto before = events.events().size();
  manager.start(1, server.url("/b"), "autre", "Autre.mp4");
  EXPECT_EQ(events.events().size(), before);
  EXPECT_EQ(manager.snapshot().at(1).fileName, u"Film.mp4");
  EXPECT_EQ(server.requestCount(), 1u);
  // Removing a finished download deletes its video.
  ASSERT_TRUE(fs::exists(dir.path() / "Film.mp4"));
  manager.remove(1);
  EXPECT_FALSE(fs::exists(dir.path() / "Film.mp4"));
}

TEST_F(DownloadTransfer, RemovingARunningDownloadInterruptsItAtOnce) {
  test::TestServer server([](const auto&, auto& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    c.send(std::string(300000, 'a'));
    c.stall(30000);  // blocks the transfer's read until the request is cancelled
  });
  manager.init(dir.path(), events.poster(), "ua", notifier);
  manager.start(1, server.url("/v"), "", "Film.mp4");
  // Wait until the transfer is reading (the partial file exists).
  test::waitUntil([&] { return fs::exists(dir.path() / "Film.mp4.part"); }, 4s);
  ASSERT_TRUE(fs::exists(dir.path() / "Film.mp4.part"));
  // Gives the transfer time to take in the 300000 bytes and block in its read, the state this test
  // wants to interrupt.
  std::this_thread::sleep_for(100ms);
  // Drops the earlier posts, so the list checked below holds only what remove() causes.
  events.clear();
  const auto t0 = std::chrono::steady_clock::now();
  manager.remove(1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);  // not the server's 30 s stall
  const auto after = events.events();
  ASSERT_EQ(after.size(), 1u);  // one list without it, no final status
  EXPECT_EQ(after[0], "{\"ev\":\"downloads\",\"payload\":{\"rows\":[]}}");
  EXPECT_FALSE(fs::exists(dir.path() / "Film.mp4.part"));
  EXPECT_FALSE(fs::exists(dir.path() / "Film.mp4"));
  EXPECT_EQ(readFile(dir.path() / "index.txt"), "");
  manager.remove(1);  // unknown id: nothing
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(DownloadTransfer, ShutdownKeepsTheDownloadPendingAndInitResumesIt) {
  constexpr std::uint64_t kTotal = 3000000;
  std::atomic<int> connections{0};
  test::TestServer server([&](const auto& rq, auto& c) {
    // The first connection sends part of the body and hangs; later ones serve the pattern and
    // honour the Range header, which lets the second manager finish the file.
    if (connections++ == 0) {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n");
      c.send(test::patternBytes(0, 700000));
      c.stall(30000);
      return;
    }
    test::servePattern(rq, c, kTotal);
  });
  manager.init(dir.path(), events.poster(), "ua", notifier);
  manager.start(1, server.url("/v"), "Titre", "Film.mp4");
  // Some of the bytes sent before the stall are on disk.
  test::waitUntil([&] {
    // The file may not exist yet, and the overload with an error code then returns the largest
    // possible value, which is above 0. The error has to be tested as well.
    std::error_code error;
    return fs::file_size(dir.path() / "Film.mp4.part", error) > 0 && !error;
  }, 20s);
  const auto t0 = std::chrono::steady_clock::now();
  manager.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  const auto partSize = fs::file_size(dir.path() / "Film.mp4.part");
  EXPECT_GT(partSize, 0u);
  const std::string index = readFile(dir.path() / "index.txt");
  // The stored byte count must equal the real size of the partial file, and status 1 with reason 0
  // marks the download as interrupted, not failed.
  EXPECT_EQ(index, "1\t1\t" + std::to_string(partSize) + "\t" + std::to_string(kTotal) +
                       "\t0\tFilm.mp4\t" + server.url("/v") + "\tTitre\n");
  EXPECT_TRUE(notifier->shown.empty());

  test::EventRecorder again;
  DownloadManager next;
  next.init(dir.path(), again.poster(), "ua", notifier);
  again.waitFor([](const std::string& e) { return contains(e, row(1, 8)); });
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(server.requests()[1].header("Range"), "bytes=" + std::to_string(partSize) + "-");
  EXPECT_TRUE(readFile(dir.path() / "Film.mp4") == test::patternBytes(0, kTotal));
}

TEST_F(DownloadTransfer, ShutdownBeforeTheAnswerAlsoResumes) {
  test::TestServer server([](const auto&, auto& c) { c.stall(30000); });
  manager.init(dir.path(), events.poster(), "ua");
  manager.start(1, server.url("/v"), "", "Film.mp4");
  // Waits until the request has arrived, so the shutdown hits a transfer that waits for its
  // headers and not one that has yet to connect.
  test::waitUntil([&] { return server.requestCount() != 0; }, 4s);
  manager.shutdown();
  EXPECT_EQ(readFile(dir.path() / "index.txt").substr(0, 4), "1\t1\t");
}

TEST_F(DownloadTransfer, TwoDownloadsRunTogether) {
  std::atomic<int> arrived{0};
  test::TestServer server([&](const auto& rq, auto& c) {
    ++arrived;
    // Neither answers before both requests are in: a queue would stall here.
    for (int i = 0; i < 1000 && arrived < 2; ++i) c.stall(10);
    test::servePattern(rq, c, rq.target == "/a" ? 400000 : 900000);
  });
  manager.init(dir.path(), events.poster(), "ua");
  manager.start(1, server.url("/a"), "", "A.mp4");
  manager.start(2, server.url("/b"), "", "B.mp4");
  // Both rows must be final in the same event, as each post carries the whole list.
  events.waitFor([](const std::string& e) { return contains(e, row(1, 8)) && contains(e, row(2, 8)); });
  EXPECT_EQ(arrived, 2);
  EXPECT_TRUE(readFile(dir.path() / "A.mp4") == test::patternBytes(0, 400000));
  EXPECT_TRUE(readFile(dir.path() / "B.mp4") == test::patternBytes(0, 900000));
}

// A clock the test moves; it counts its readings (one at the start, one after each write). The
// time is taken before the reading is counted: a test that sees the count and then moves the
// clock must not change what that reading returned.
class ManualClock : public Clock {
 public:
  // Counting inside a const method is why the counter is mutable. The count tells the test how far
  // the transfer has got.
  std::uint64_t nowMs() const override {
    const std::uint64_t value = now.load();
    ++readings;
    return value;
  }
  std::atomic<std::uint64_t> now{0};
  mutable std::atomic<int> readings{0};
};

TEST_F(DownloadTransfer, ProgressIsPostedAfterAWriteOnce701MsHavePassed) {
  ManualClock clock;
  std::atomic<int> released{0};
  test::TestServer server([&](const auto&, auto& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n");
    for (int piece = 0; piece < 4; ++piece) {
      // Holds each piece back until the test releases it, so every 10 bytes arrive alone and lead
      // to one write and one clock reading.
      for (int i = 0; i < 2000 && released <= piece; ++i) c.stall(5);
      c.send("0123456789");
    }
  });
  DownloadManager::Options options;
  options.clock = &clock;
  manager.init(dir.path(), events.poster(), "ua", nullptr, options);
  manager.start(1, server.url("/v"), "", "p.bin");
  const auto waitReadings = [&](int n) {
    test::waitUntil([&] { return clock.readings >= n; }, 10s);
    ASSERT_EQ(clock.readings, n);
  };
  // The starting time must be read while the clock still shows 0, because the first interval is
  // measured from it.
  waitReadings(1);
  // At 700 only 700 ms have passed since 0, so nothing is posted. At 701 the 20 bytes so far are
  // posted and the interval restarts; 1401 is again just 700 ms later, and 1402 is 701 ms later,
  // which posts 40.
  const std::uint64_t times[] = {700, 701, 1401, 1402};
  for (int piece = 0; piece < 4; ++piece) {
    // The clock moves before the piece is released, so the reading that follows the write is sure
    // to see the new time.
    clock.now = times[piece];
    released = piece + 1;
    waitReadings(piece + 2);
  }
  events.waitFor([](const std::string& e) { return contains(e, row(1, 8)); });
  std::vector<std::string> progress;
  for (const auto& e : events.events()) {
    // Seven is the length of "done": with its quotes and colon. The two characters after it are
    // the count, or "0," when the count is a single digit.
    const auto at = e.find(row(1, 2) + "\"done\":");
    if (at != std::string::npos) progress.push_back(e.substr(at + row(1, 2).size() + 7, 2));
  }
  // The start post (done 0), then one after the second and one after the fourth piece.
  EXPECT_EQ(progress, (std::vector<std::string>{"0,", "20", "40"}));
}

// A clock that holds the transfer right after its first write until the test lets it go.
class PausingClock : public Clock {
 public:
  std::uint64_t nowMs() const override {
    // The first reading is taken at the start of the transfer and the second after its first
    // write. The wait is bounded, so a test that stops early cannot block the transfer for good.
    if (++readings == 2) {
      paused = true;
      test::waitUntil([this] { return resume.load(); }, 10s);
    }
    return 0;
  }
  mutable std::atomic<int> readings{0};
  mutable std::atomic<bool> paused{false};
  std::atomic<bool> resume{false};
};

TEST_F(DownloadTransfer, AShutdownAfterTheLastByteStillFinishesTheDownload) {
  PausingClock clock;
  test::TestServer server([&](const auto&, auto& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" + test::patternBytes(0, 40));
    c.stall(30000);  // the connection stays open: only the byte count says the video is whole
  });
  DownloadManager::Options options;
  options.clock = &clock;
  manager.init(dir.path(), events.poster(), "ua", nullptr, options);
  manager.start(1, server.url("/v"), "", "Film.mp4");
  test::waitUntil([&] { return clock.paused.load(); }, 10s);
  ASSERT_TRUE(clock.paused);  // all 40 bytes are written, the rename has not happened yet
  // shutdown() waits for the transfer, which is itself held in the clock, so calling it on this
  // thread would keep the line that releases the clock from being reached.
  std::thread closing([&] { manager.shutdown(); });
  std::this_thread::sleep_for(200ms);  // the shutdown has raised its flag and waits for the thread
  clock.resume = true;
  closing.join();
  EXPECT_TRUE(readFile(dir.path() / "Film.mp4") == test::patternBytes(0, 40));
  EXPECT_FALSE(fs::exists(dir.path() / "Film.mp4.part"));
  // Status 8 with 40 of 40 bytes: the shutdown did not turn a complete video back into a pending
  // download.
  EXPECT_EQ(readFile(dir.path() / "index.txt").substr(0, 12), "1\t8\t40\t40\t0\t");
}

TEST_F(DownloadTransfer, CompletionNoticeComesBeforeTheListUnlessTheWindowIsInFront) {
  test::TestServer server([](const auto& rq, auto& c) { test::servePattern(rq, c, 1000); });
  manager.init(dir.path(), events.poster(), "ua", notifier);
  runOne(server.url("/v"), "Film.mp4", "Le \"Film\"");
  const auto all = events.events();
  const auto notice = std::find(all.begin(), all.end(),
                                "{\"ev\":\"notification\",\"payload\":{\"title\":\"Le \\\"Film\\\"\"}}");
  ASSERT_NE(notice, all.end());
  // Guards the next line, which reads the event right after the notice to prove their order.
  ASSERT_NE(notice + 1, all.end());
  EXPECT_TRUE(contains(*(notice + 1), row(1, 8)));
  ASSERT_EQ(notifier->shown.size(), 1u);
  // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
  // of the next word is one.
  EXPECT_EQ(notifier->shown[0].first, "T\xC3\xA9l\xC3\xA9" "chargement termin\xC3\xA9");
  EXPECT_EQ(notifier->shown[0].second,
            "\xC2\xAB Le \"Film\" \xC2\xBB se regarde maintenant sans connexion.");

  // Empty title: the file name is shown. Window in front: nothing at all.
  manager.start(2, server.url("/v"), "", "Film.mp4");
  events.waitFor([](const std::string& e) { return contains(e, row(2, 8)); });
  ASSERT_EQ(notifier->shown.size(), 2u);
  // The first download still owns Film.mp4, so this one was stored under the next free name, and
  // the notice shows that name instead of the requested one.
  EXPECT_EQ(notifier->shown[1].second,
            "\xC2\xAB Film (2).mp4 \xC2\xBB se regarde maintenant sans connexion.");
  notifier->inFront = true;
  events.clear();
  manager.start(3, server.url("/v"), "Trois", "Film.mp4");
  events.waitFor([](const std::string& e) { return contains(e, row(3, 8)); });
  EXPECT_EQ(notifier->shown.size(), 2u);
  for (const auto& e : events.events()) EXPECT_FALSE(contains(e, "notification"));
}

}  // namespace
}  // namespace ixo
