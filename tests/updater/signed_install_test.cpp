// Installs with a publisher key: only an archive signed by that key, whose manifest names a
// newer version, is extracted and run. Keys are made when the test runs; archives are signed
// with scripts/sign-update.sh; the archive and its signature come from loopback servers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>

#include "os/sha256.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tls_test_server.h"
#include "support/wait.h"
#include "updater/test_archive.h"
#include "updater/test_signing.h"
#include "updater/update_events.h"
#include "updater/updater.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgress0 = buildUpdateProgressEvent(0);
const std::string kProgress100 = buildUpdateProgressEvent(100);
const std::string kInstalling = buildUpdateInstallingEvent();

class SignedInstall : public ::testing::Test {
 protected:
  UpdaterHost host() {
    UpdaterHost h;
    h.poster = events.poster();
    h.closeWindow = [this] { ++closeCount; };
    h.userAgent = "ua";
    h.dataDir = data.path();
    h.exeDir = app.path();
    h.closeDelayMs = 0;
    h.shellProcessId = 0x7ffffff0;  // no such process: the script does not wait
    h.publisherKeyPem = publisher.publicPem;
    return h;
  }
  // A new installation tree with this manifest (none when empty), packed as name; its bytes.
  std::string pack(const std::string& name, const std::string& manifest) {
    std::vector<test::Entry> entries = {
        {"ixotv", 'x', "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n"},
        {"web/", 'd', ""},
        {"web/index.html", 'f', "nouvelle interface"},
    };
    if (!manifest.empty()) entries.push_back({"manifeste.txt", 'f', manifest});
    test::writeArchive(keys.path() / name, "tar.gz", entries);
    return test::readFile(keys.path() / name);
  }
  std::string sign(const test::TestPublisher& by, const std::string& name) {
    return test::signArchive(by, keys.path() / name);
  }
  std::vector<std::string> runInstall(const UpdaterHost& h, const std::string& url, const std::string& bytes) {
    test::writeFile(keys.path() / "digest", bytes);
    events.clear();
    Updater updater(h);
    updater.startInstall(url, os::sha256FileHex(keys.path() / "digest"));
    test::waitUntil([&] { return !updater.installing() || closeCount != 0; }, 30s);
    return events.events();
  }

  test::TempDir keys, data, app;
  test::TestPublisher publisher = test::makePublisher(keys.path(), "editeur");
  test::EventRecorder events;
  std::atomic<int> closeCount{0};
};

TEST_F(SignedInstall, OnlyAnArchiveSignedByTheKeyWithANewerVersionIsExtractedAndRun) {
  const test::TestPublisher other = test::makePublisher(keys.path(), "autre");
  std::map<std::string, std::string> files;  // served by target
  const std::string good = pack("good.tgz", "version=1.1.84\n");
  files["/good.tgz"] = good;
  files["/good.tgz.sig"] = sign(publisher, "good.tgz");
  files["/other.tgz"] = good;
  files["/other.tgz.sig"] = sign(other, "good.tgz");
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  files["/flipped.tgz"] = flipped;  // the page gives the digest of these bytes
  files["/flipped.tgz.sig"] = files["/good.tgz.sig"];
  files["/nosig.tgz"] = good;
  files["/old.tgz"] = pack("old.tgz", "version=1.0.9\n");
  files["/old.tgz.sig"] = sign(publisher, "old.tgz");
  files["/same.tgz"] = pack("same.tgz", "produit=IXO TV\nversion=1.1.83\n");
  files["/same.tgz.sig"] = sign(publisher, "same.tgz");
  files["/nomanifest.tgz"] = pack("nomanifest.tgz", "");
  files["/nomanifest.tgz.sig"] = sign(publisher, "nomanifest.tgz");
  files["/garbage.tgz"] = good;
  files["/garbage.tgz.sig"] = std::string(70, '\x30');
  files["/huge.tgz"] = good;
  files["/chunked.tgz"] = good;
  const std::string tenMiB = files["/good.tgz.sig"] + std::string(10 << 20, 'x');  // a good start, then more

  test::TestServer plain([&](const test::TestRequest& rq, test::TestConnection& c) {
    if (rq.target == "/huge.tgz.sig") return c.respond(200, "OK", tenMiB);
    if (rq.target == "/chunked.tgz.sig") {  // no length: only the bytes tell
      std::vector<std::string> chunks(160, std::string(64 << 10, 'x'));
      chunks.front() = files["/good.tgz.sig"];
      return c.respondChunked(200, chunks);
    }
    const auto file = files.find(rq.target);
    if (file == files.end()) return c.respond(404, "Not Found", "");
    c.respond(200, "OK", file->second);
  });
  // https for the archive; its signature is redirected to the same bytes over http.
  test::TlsServer secure([&](const std::string& target) {
    if (target == "/good.tgz") return test::okAnswer(good);
    return test::redirectTo(plain.url(target));
  });

  UpdaterHost unreadableKey = host();
  unreadableKey.publisherKeyPem = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  const struct {
    std::string name, url, bytes, error;
    UpdaterHost host;
  } refused[] = {
      {"signed by another key", plain.url("/other.tgz"), good, "Signature invalide", host()},
      {"a flipped byte", plain.url("/flipped.tgz"), flipped, "Signature invalide", host()},
      {"no signature", plain.url("/nosig.tgz"), good, "Signature invalide", host()},
      {"signature over http for an https archive", secure.url("/good.tgz"), good, "Signature invalide", host()},
      {"not a signature", plain.url("/garbage.tgz"), good, "Signature invalide", host()},
      {"a 10 MiB signature", plain.url("/huge.tgz"), good, "Signature invalide", host()},
      {"a 10 MiB signature without length", plain.url("/chunked.tgz"), good, "Signature invalide", host()},
      {"an older version", plain.url("/old.tgz"), files["/old.tgz"], "Version plus ancienne", host()},
      {"the running version", plain.url("/same.tgz"), files["/same.tgz"], "Version plus ancienne", host()},
      {"no manifest", plain.url("/nomanifest.tgz"), files["/nomanifest.tgz"],
       "Archive incomplète (manifeste.txt absent)", host()},
      {"a built-in key that does not parse", plain.url("/good.tgz"), good, "Signature invalide", unreadableKey},
  };
  const fs::path work = data.path() / "maj";
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // What an earlier attempt left in the extraction folder stays as it was.
    fs::create_directories(work / "nouvelle");
    test::writeFile(work / "nouvelle" / "earlier.txt", "earlier");
    EXPECT_EQ(runInstall(c.host, c.url, c.bytes),
              (std::vector<std::string>{kProgress0, kProgress100, buildUpdateErrorEvent(c.error)}));
    EXPECT_FALSE(fs::exists(work / "diver-linux.tar.gz"));  // the download is removed
    EXPECT_EQ(test::readFile(work / "nouvelle" / "earlier.txt"), "earlier");
    EXPECT_FALSE(fs::exists(work / "nouvelle" / "ixotv"));  // nothing extracted
    EXPECT_FALSE(fs::exists(work / "maj.sh"));
  }
  EXPECT_EQ(closeCount, 0);
  EXPECT_TRUE(fs::is_empty(app.path()));  // nothing installed, nothing run
  for (const auto& request : plain.requests())
    EXPECT_NE(request.target, "/good.tgz.sig") << "the http signature of the https archive was fetched";
  EXPECT_EQ(secure.targets(), (std::vector<std::string>{"/good.tgz", "/good.tgz.sig"}));

  // The one that passes: extracted, installed over the application folder and started.
  EXPECT_EQ(runInstall(host(), plain.url("/good.tgz"), good),
            (std::vector<std::string>{kProgress0, kProgress100, kInstalling}));
  EXPECT_EQ(closeCount, 1);
  test::waitUntil([&] { return fs::exists(app.path() / "started.txt"); }, 15s);
  EXPECT_EQ(test::readFile(app.path() / "started.txt"), "started\n");
  EXPECT_EQ(test::readFile(app.path() / "web" / "index.html"), "nouvelle interface");
  EXPECT_EQ(test::readFile(app.path() / "manifeste.txt"), "version=1.1.84\n");
}

// The shell closes while the signature is still coming: stop() cancels its download and returns
// at once (not when the server or the receive limit, 60 s, ends it); nothing more is posted, the
// archive is removed, nothing is extracted and no script is written.
TEST_F(SignedInstall, StopDuringTheSignatureDownloadEndsTheInstallAtOnce) {
  const std::string good = pack("good.tgz", "version=1.1.84\n");
  test::TestServer server([&](const test::TestRequest& rq, test::TestConnection& c) {
    if (rq.target == "/good.tgz") return c.respond(200, "OK", good);
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 72\r\n\r\n0");  // then nothing until the server stops
    c.stall(600000);
  });
  test::writeFile(keys.path() / "digest", good);
  Updater updater(host());
  updater.startInstall(server.url("/good.tgz"), os::sha256FileHex(keys.path() / "digest"));
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 2; }));
  auto stopped = std::async(std::launch::async, [&] { updater.stop(); });
  EXPECT_TRUE(test::waitUntil([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 20s));
  stopped.wait();
  EXPECT_EQ(events.events(), (std::vector<std::string>{kProgress0, kProgress100}));
  const fs::path work = data.path() / "maj";
  EXPECT_FALSE(fs::exists(work / "diver-linux.tar.gz"));
  EXPECT_FALSE(fs::exists(work / "nouvelle" / "ixotv"));
  EXPECT_FALSE(fs::exists(work / "maj.sh"));
  EXPECT_EQ(closeCount, 0);
}

// Without a key, an archive with neither signature nor manifest installs as it always did, and
// no signature is asked for.
TEST_F(SignedInstall, WithoutAKeyNothingIsSignedOrAsked) {
  const std::string archive = pack("plain.tgz", "");
  test::TestServer server([&](const test::TestRequest& rq, test::TestConnection& c) {
    if (rq.target == "/plain.tgz") return c.respond(200, "OK", archive);
    c.respond(404, "Not Found", "");
  });
  UpdaterHost h = host();
  h.publisherKeyPem.clear();
  EXPECT_EQ(runInstall(h, server.url("/plain.tgz"), archive),
            (std::vector<std::string>{kProgress0, kProgress100, kInstalling}));
  test::waitUntil([&] { return fs::exists(app.path() / "started.txt"); }, 15s);
  EXPECT_TRUE(fs::exists(app.path() / "started.txt"));
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace ixo
