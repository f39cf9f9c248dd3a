#include "updater/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "common/text.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "os/process.h"
#include "os/sha256.h"
#include "support/test_server.h"
#include "updater/install_platform.h"
#include "updater/install_script.h"
#include "updater/test_archive.h"
#include "updater/update_events.h"
#include "support/wait.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgress0 = "{\"ev\":\"update\",\"payload\":{\"type\":\"progress\",\"value\":0}}";
const std::string kInstalling = "{\"ev\":\"update\",\"payload\":{\"type\":\"installing\",\"value\":\"\"}}";

std::string errorEvent(const std::string& message) { return buildUpdateErrorEvent(message); }

TEST(UpdateScripts, MajCmdBytes) {
  const std::string text =
      buildMajCmd(4242, "C:\\Users\\A B\\AppData\\Local\\IXO TV\\maj",
                  "C:\\Users\\A B\\AppData\\Local\\IXO TV\\maj\\nouvelle",
                  "C:\\Users\\A B\\AppData\\Local\\IXO TV\\maj\\diver-windows.zip", "D:\\Apps\\100%\\IXO");
  EXPECT_EQ(text,
            "@echo off\r\n"
            "chcp 65001 >nul\r\n"
            ":attente\r\n"
            "tasklist /FI \"PID eq 4242\" 2>nul | find \"4242\" >nul && (ping -n 2 127.0.0.1 >nul & goto attente)\r\n"
            "robocopy \"C:\\Users\\A B\\AppData\\Local\\IXO TV\\maj\\nouvelle\" \"D:\\Apps\\100%%\\IXO\" "
            "/E /R:5 /W:1 /NFL /NDL /NJH /NJS /NP >nul\r\n"
            "if %ERRORLEVEL% GEQ 8 echo echec de la recopie > \"C:\\Users\\A B\\AppData\\Local\\IXO TV\\maj\\echec.txt\"\r\n"
            "start \"\" \"D:\\Apps\\100%%\\IXO\\DivER.exe\"\r\n"
            "rmdir /s /q \"C:\\Users\\A B\\AppData\\Local\\IXO TV\\maj\\nouvelle\"\r\n"
            "del \"C:\\Users\\A B\\AppData\\Local\\IXO TV\\maj\\diver-windows.zip\"\r\n");
}

TEST(UpdateScripts, EventTexts) {
  EXPECT_EQ(buildUpdateProgressEvent(0), kProgress0);
  EXPECT_EQ(buildUpdateErrorEvent("Le \"site\" a\\r\xC3\xA9pondu\n"),
            "{\"ev\":\"update\",\"payload\":{\"type\":\"error\",\"value\":\"Le \\\"site\\\" a\\\\r\xC3\xA9pondu\"}}");
  EXPECT_EQ(buildUpdateInstallingEvent(), kInstalling);
}

TEST(UpdateAvailability, NeedsAWritableInstallationFolder) {
  test::TempDir dir;
  EXPECT_TRUE(Updater::available(dir.path()));
  EXPECT_FALSE(Updater::available(dir.path() / "missing"));
  EXPECT_STREQ(Updater::archiveName(), "diver-linux.tar.gz");
  EXPECT_STREQ(Updater::executableName(), "ixotv");
}

// A tiny installation tree packed at test time.
std::string packTree(const fs::path& tree, const fs::path& archive) {
  test::writeArchive(archive, "tar.gz", test::treeEntries(tree));
  return test::readFile(archive);
}

class UpdaterInstall : public ::testing::Test {
 protected:
  UpdaterHost host() {
    UpdaterHost h;
    h.poster = events.poster();
    h.closeWindow = [this] { closed = std::chrono::steady_clock::now(); ++closeCount; };
    h.userAgent = "ua";
    h.dataDir = data.path();
    h.exeDir = app.path();
    h.publisherKeyPem.clear();  // unsigned updates, whatever key this build holds (signed_install_test.cpp)
    return h;
  }
  // Runs one install to its end (an error, or "installing" then the close).
  std::vector<std::string> runInstall(Updater& updater, const std::string& url,
                                      const std::string& digest) {
    updater.startInstall(url, digest);
    // Over once an error was posted (the flag is then cleared) or the window was closed.
    test::waitUntil([&] { return !updater.installing() || closeCount != 0; });
    return events.events();
  }

  test::TempDir data, app, src;
  test::EventRecorder events;
  std::atomic<int> closeCount{0};
  std::chrono::steady_clock::time_point closed;
};

TEST_F(UpdaterInstall, Failures) {
  // A valid archive without the executable at its top (it sits in a subfolder).
  fs::create_directories(src.path() / "sub");
  test::writeFile(src.path() / "sub" / "ixotv", "#!/bin/sh\n");
  const std::string nested = packTree(src.path(), data.path() / "nested.tgz");
  const std::string nestedDigest = os::sha256FileHex(data.path() / "nested.tgz");
  ASSERT_LT(nested.size(), 8000u);
  const std::string junk = "not an archive at all";
  test::writeFile(data.path() / "junk", junk);
  const std::string junkDigest = os::sha256FileHex(data.path() / "junk");

  test::TestServer server([&](const auto& rq, auto& c) {
    if (rq.target == "/missing") return c.respond(404, "Not Found", "no");
    if (rq.target == "/nolength") return c.respondChunked(200, {nested.substr(0, 100), nested.substr(100)});
    if (rq.target == "/junk") return c.respond(200, "OK", junk);
    if (rq.target == "/huge") {  // a length of 2^64 + the archive's size: it never arrives whole
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 1844674407370955" +
             std::to_string(1616 + nested.size()) + "\r\nConnection: close\r\n\r\n");
      c.send(nested);
      return;
    }
    c.respond(200, "OK", nested);
  });
  std::string upper = nestedDigest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    std::string url, digest;
    std::vector<std::string> expected;
  } cases[] = {
      {"nope://x", nestedDigest, {kProgress0, errorEvent("Adresse de mise à jour invalide")}},
      {server.url("/" + std::string(4095, 'p')), nestedDigest,
       {kProgress0, errorEvent("Adresse de mise à jour invalide")}},
      // The length limit is on the path: a signed address may carry a long query.
      {server.url("/a.tgz?sig=" + std::string(5000, 's')), upper,
       {kProgress0, buildUpdateProgressEvent(100), errorEvent("Archive incomplète (ixotv absent)")}},
      {"http://127.0.0.1:9/a.tgz", nestedDigest,
       {kProgress0, errorEvent("Le site des mises à jour ne répond pas")}},
      {server.url("/missing"), nestedDigest, {kProgress0, errorEvent("Le site a répondu 404")}},
      {server.url("/nolength"), "", {kProgress0, errorEvent("L'empreinte du fichier ne correspond pas")}},
      {server.url("/a.tgz"), " " + nestedDigest + " ",
       {kProgress0, buildUpdateProgressEvent(100), errorEvent("L'empreinte du fichier ne correspond pas")}},
      {server.url("/huge"), nestedDigest,
       {kProgress0, kProgress0, errorEvent("Le téléchargement a été interrompu")}},
      {server.url("/junk"), junkDigest,
       {kProgress0, buildUpdateProgressEvent(100), errorEvent("Archive illisible")}},
      {server.url("/a.tgz"), upper,
       {kProgress0, buildUpdateProgressEvent(100), errorEvent("Archive incomplète (ixotv absent)")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.digest);
    events.clear();
    Updater updater(host());
    EXPECT_EQ(runInstall(updater, c.url, c.digest), c.expected);
    EXPECT_FALSE(updater.installing());  // the page may try again
    const bool digestFailed = c.expected.back().find("empreinte") != std::string::npos;
    if (digestFailed) {
      EXPECT_FALSE(fs::exists(data.path() / "maj" / "diver-linux.tar.gz"));
    }
  }
  EXPECT_EQ(closeCount, 0);
}

// The disk refuses the archive or the script, or the script cannot be started: each is said,
// nothing is started and the window stays open.
TEST_F(UpdaterInstall, DiskAndStartFailures) {
  test::writeFile(src.path() / "ixotv", "#!/bin/sh\n");
  const std::string archive = packTree(src.path(), data.path() / "a.tgz");
  const std::string digest = os::sha256FileHex(data.path() / "a.tgz");
  test::writeArchive(data.path() / "escape.tgz", "tar.gz", {{"ixotv", 'x', "new"}, {"../x", 'f', "out"}});
  const std::string escape = test::readFile(data.path() / "escape.tgz");
  const std::string escapeDigest = os::sha256FileHex(data.path() / "escape.tgz");
  test::TestServer server([&](const auto& rq, auto& c) {
    test::serveBytes(rq, c, rq.target == "/escape" ? escape : archive);
  });
  const fs::path work = data.path() / "maj";
  const std::vector<std::string> downloaded = {kProgress0, buildUpdateProgressEvent(100)};
  const auto run = [&](const UpdaterHost& h, const std::string& path, const std::string& sum) {
    events.clear();
    Updater updater(h);
    const auto got = runInstall(updater, server.url(path), sum);
    EXPECT_FALSE(updater.installing());
    return got;
  };

  // A folder where the archive goes.
  fs::create_directories(work / "diver-linux.tar.gz" / "x");
  EXPECT_EQ(run(host(), "/a.tgz", digest),
            (std::vector<std::string>{kProgress0, errorEvent("Écriture impossible sur le disque")}));
  fs::remove_all(work / "diver-linux.tar.gz");

  // An archive whose entry climbs out of the extraction folder.
  auto expected = downloaded;
  expected.push_back(errorEvent("Archive illisible"));
  EXPECT_EQ(run(host(), "/escape", escapeDigest), expected);
  EXPECT_FALSE(fs::exists(work / "x"));

  // A folder where the script goes: the archive and the extracted tree stay.
  fs::create_directories(work / "maj.sh" / "x");
  expected.back() = errorEvent("Écriture impossible sur le disque");
  EXPECT_EQ(run(host(), "/a.tgz", digest), expected);
  EXPECT_TRUE(fs::exists(work / "diver-linux.tar.gz"));
  EXPECT_TRUE(fs::exists(work / "nouvelle" / "ixotv"));
  fs::remove_all(work / "maj.sh");

  // The script cannot be started: an argument (the installation folder) longer than the system
  // passes to a program (128 KiB).
  UpdaterHost longPath = host();
  longPath.exeDir = app.path() / std::string(140000, 'a');
  expected.back() = errorEvent("Installation impossible");
  EXPECT_EQ(run(longPath, "/a.tgz", digest), expected);
  EXPECT_TRUE(fs::exists(work / "maj.sh"));
  EXPECT_EQ(closeCount, 0);
}

// A download in many pieces posts each whole percentage once, in order, ending at 100.
TEST_F(UpdaterInstall, ProgressOverManyPieces) {
  const std::string body = test::patternBytes(0, 5000000);
  test::writeFile(data.path() / "big", body);
  const std::string digest = os::sha256FileHex(data.path() / "big");
  test::TestServer server([&](const auto&, auto& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    for (std::size_t at = 0; at < body.size(); at += 100000) {
      c.send(std::string_view(body).substr(at, 100000));
      c.stall(2);  // pieces reach the reader one by one
    }
  });
  Updater updater(host());
  const auto all = runInstall(updater, server.url("/big"), digest);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.back(), errorEvent("Archive illisible"));  // not an archive: the end is not the point
  std::vector<int> percents;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const std::string head = "{\"ev\":\"update\",\"payload\":{\"type\":\"progress\",\"value\":";
    ASSERT_EQ(all[i].rfind(head, 0), 0u) << all[i];
    percents.push_back(std::atoi(all[i].c_str() + head.size()));
  }
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_GE(percents.size(), 10u) << "many pieces, many values";
  // After the 0 of the start, the download's own first value may be 0 again; then each one grows.
  for (std::size_t i = 2; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
}

TEST_F(UpdaterInstall, OneInstallAtATime) {
  std::atomic<bool> release{false};
  test::TestServer server([&](const auto&, auto& c) {
    for (int i = 0; i < 1000 && !release; ++i) c.stall(10);
    c.respond(404, "Not Found", "");
  });
  Updater updater(host());
  updater.startInstall(server.url("/a"), "00");
  test::waitUntil([&] { return server.requestCount() != 0; }, 5s);
  updater.startInstall(server.url("/b"), "00");  // ignored: nothing posted, nothing asked
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events.events(), std::vector<std::string>{kProgress0});
  release = true;
  events.waitForText("\"error\"");
  EXPECT_EQ(server.requestCount(), 1u);
}

// The shell closes while the archive is still coming: stop() cancels the download and returns
// once the install's thread has ended; no script is written, nothing more is posted, the
// window is not closed again and no later install starts.
TEST_F(UpdaterInstall, StopDuringTheDownloadEndsTheInstallWithoutItsScript) {
  test::TestServer server([](const auto&, auto& c) { c.stall(20000); });
  Updater updater(host());
  updater.startInstall(server.url("/a"), "00");
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() != 0; }));
  updater.stop();
  EXPECT_EQ(events.events(), std::vector<std::string>{kProgress0});
  EXPECT_FALSE(fs::exists(data.path() / "maj" / installplatform::scriptName()));
  EXPECT_EQ(closeCount.load(), 0);
  updater.startInstall(server.url("/b"), "00");  // refused after stop: nothing asked
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(events.events().size(), 1u);
}

// The whole install on this machine: download, digest, extraction, the script waiting for the
// shell's process, the copy over the installation folder and the start of the new program.
TEST_F(UpdaterInstall, InstallsTheNewTreeAndStartsTheNewProgramAfterTheShellEnded) {
  test::writeFile(src.path() / "ixotv", "#!/bin/sh\necho \"$PWD\" > \"$(dirname \"$0\")/started.txt\"\n");
  fs::permissions(src.path() / "ixotv", fs::perms::owner_all, fs::perm_options::add);
  fs::create_directories(src.path() / "web");
  test::writeFile(src.path() / "web" / "index.html", "nouvelle interface");
  test::writeFile(src.path() / "version.txt", "1.1.84");
  const std::string archive = packTree(src.path(), data.path() / "new.tgz");
  const std::string digest = os::sha256FileHex(data.path() / "new.tgz");

  // Folder names that would change a script that pasted them into its text.
  const std::string odd = "IXO TV $(touch pwned) `touch pwned` 'q' \"d\" ; &";
  const fs::path installed = app.path() / odd;
  const fs::path dataDir = data.path() / odd;
  fs::create_directories(installed);
  test::writeFile(installed / "ixotv", "old");
  test::writeFile(installed / "version.txt", "1.1.83");
  test::writeFile(installed / "settings.keep", "kept");

  test::TestServer server([&](const auto& rq, auto& c) { test::serveBytes(rq, c, archive); });

  // The "shell" the script waits for: a process that lives until the test ends it (at the
  // latest 60 s from now, should the test stop early).
  FILE* p = popen("sleep 60 & echo $!", "r");
  ASSERT_NE(p, nullptr);
  char pidText[32] = {};
  ASSERT_NE(fgets(pidText, sizeof pidText, p), nullptr);
  pclose(p);
  const pid_t shellPid = static_cast<pid_t>(std::atoi(pidText));
  ASSERT_GT(shellPid, 0);
  UpdaterHost h = host();
  h.shellProcessId = static_cast<std::uint32_t>(shellPid);
  h.exeDir = installed;
  h.dataDir = dataDir;
  Updater updater(h);
  const auto all = runInstall(updater, server.url("/diver.tgz"), digest);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), kProgress0);
  EXPECT_EQ(all[all.size() - 2], buildUpdateProgressEvent(100));
  EXPECT_EQ(all.back(), kInstalling);
  ASSERT_EQ(closeCount, 1);
  EXPECT_TRUE(updater.installing());  // stays set: the shell is closing
  // Still waiting for the shell's process, which the script checks every second: after two of
  // its checks nothing is copied yet and nothing started.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(test::readFile(installed / "version.txt"), "1.1.83");
  EXPECT_FALSE(fs::exists(installed / "started.txt"));
  ASSERT_EQ(kill(shellPid, SIGTERM), 0);

  // The shell ended: the new program creates started.txt, then writes its line.
  test::waitUntil([&] { return test::readFile(installed / "started.txt").ends_with('\n'); }, 15s);
  ASSERT_TRUE(fs::exists(installed / "started.txt"));
  // The script removes the extracted tree and the archive after it started the program.
  test::waitUntil([&] {
    return !fs::exists(dataDir / "maj" / "nouvelle") && !fs::exists(dataDir / "maj" / "diver-linux.tar.gz");
  }, 15s);
  EXPECT_EQ(test::readFile(installed / "version.txt"), "1.1.84");
  EXPECT_EQ(test::readFile(installed / "web" / "index.html"), "nouvelle interface");
  EXPECT_EQ(test::readFile(installed / "settings.keep"), "kept");
  EXPECT_EQ(test::readFile(installed / "started.txt"),
            fs::canonical(dataDir / "maj").string() + "\n");  // started in the work folder
  EXPECT_FALSE(fs::exists(dataDir / "maj" / "echec.txt"));
  EXPECT_FALSE(fs::exists(dataDir / "maj" / "nouvelle"));
  EXPECT_FALSE(fs::exists(dataDir / "maj" / "diver-linux.tar.gz"));
  EXPECT_TRUE(fs::exists(dataDir / "maj" / "maj.sh"));
  for (const auto& entry : fs::recursive_directory_iterator(data.path()))
    EXPECT_NE(entry.path().filename(), "pwned");
  for (const auto& entry : fs::recursive_directory_iterator(app.path()))
    EXPECT_NE(entry.path().filename(), "pwned");
}

TEST_F(UpdaterInstall, AFailedCopyIsRecordedAndTheProgramStillStarts) {
  test::writeFile(src.path() / "ixotv", "#!/bin/sh\necho ok > \"$(dirname \"$0\")/started.txt\"\n");
  fs::permissions(src.path() / "ixotv", fs::perms::owner_all, fs::perm_options::add);
  fs::create_directories(src.path() / "web");
  test::writeFile(src.path() / "web" / "index.html", "nouvelle interface");
  const std::string archive = packTree(src.path(), data.path() / "new.tgz");
  const std::string digest = os::sha256FileHex(data.path() / "new.tgz");
  test::writeFile(app.path() / "web", "a file where the new tree has a folder");  // cp fails
  test::TestServer server([&](const auto& rq, auto& c) { test::serveBytes(rq, c, archive); });

  UpdaterHost h = host();
  h.closeDelayMs = 0;
  h.shellProcessId = 0x7ffffff0;  // no such process: the script does not wait
  Updater updater(h);
  EXPECT_EQ(runInstall(updater, server.url("/a.tgz"), digest).back(), kInstalling);
  const fs::path failed = data.path() / "maj" / "echec.txt";
  test::waitUntil([&] { return fs::exists(app.path() / "started.txt"); }, 15s);
  ASSERT_TRUE(fs::exists(app.path() / "started.txt"));
  EXPECT_EQ(test::readFile(failed), "echec de la recopie\n");
}

}  // namespace
}  // namespace ixo
