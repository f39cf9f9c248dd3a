// The updater on Windows: availability, SHA-256 through BCrypt, and Updater::startInstall against
// a loopback server, from the download to the start of maj.cmd with cmd.exe.
//
// Wine 8 has no tar.exe in its system folder. The extraction error is checked without one; for
// the rest, update_standin_win.exe (a small ustar extractor) is put in the system folder as
// tar.exe for the test and removed afterwards. The same program, packed as DivER.exe, is what the
// script starts: it writes "started.txt" beside itself.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "os/package_identity.h"
#include "os/sha256.h"
#include "os/writable_folder.h"
#include "support/test_server.h"
#include "updater/install_script.h"
#include "updater/signed_update.h"
#include "updater/update_events.h"
#include "updater/updater.h"
#include "support/wait.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgress0 = buildUpdateProgressEvent(0);
const std::string kProgress100 = buildUpdateProgressEvent(100);
const std::string kInstalling = "{\"ev\":\"update\",\"payload\":{\"type\":\"installing\",\"value\":\"\"}}";
std::string errorEvent(const std::string& message) { return buildUpdateErrorEvent(message); }

// The number of a "progress" event; -1 for any other event.
int progressValue(const std::string& event) {
  const std::string head = "{\"ev\":\"update\",\"payload\":{\"type\":\"progress\",\"value\":";
  if (event.rfind(head, 0) != 0) return -1;
  return std::atoi(event.c_str() + head.size());
}

std::string utf8(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path exeFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

fs::path systemTar() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return fs::path(dir) / L"tar.exe";
}

const std::string& standIn() {
  static const std::string bytes = test::readFile(exeFolder() / L"update_standin_win.exe");
  return bytes;
}

// A tar.exe of the system (Windows 10 and later) stays; otherwise the stand-in is put in place
// for the test (a copy left by an interrupted run is recognised by its bytes).
class TarInSystemFolder {
 public:
  TarInSystemFolder() {
    const bool ours = fs::exists(systemTar()) && test::readFile(systemTar()) == standIn();
    if (fs::exists(systemTar()) && !ours) return;
    test::writeFile(systemTar(), standIn());
    placed_ = true;
  }
  ~TarInSystemFolder() {
    std::error_code ec;
    if (placed_) fs::remove(systemTar(), ec);
  }

 private:
  bool placed_ = false;
};

// A ustar archive with the given entries (a name ending in "/" is a folder).
std::string ustar(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  for (const auto& [name, data] : entries) {
    const bool folder = name.back() == '/';
    char h[512] = {};
    std::memcpy(h, name.data(), name.size());
    std::snprintf(h + 100, 8, "%07o", folder ? 0755 : 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011o", folder ? 0u : static_cast<unsigned>(data.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = folder ? '5' : '0';
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (!folder) {
      out += data;
      out.append((512 - data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

std::string digestOf(const std::string& bytes, const fs::path& scratch) {
  test::writeFile(scratch, bytes);
  return os::sha256FileHex(scratch);
}

// The cmd.exe processes this program started; with end, they are ended (the script runs
// detached and may still be waiting when the test ends).
int childCommandProcessors(bool end) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId() || _wcsicmp(entry.szExeFile, L"cmd.exe") != 0)
      continue;
    ++count;
    if (!end) continue;
    if (const HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
      TerminateProcess(p, 1);
      CloseHandle(p);
    }
  }
  CloseHandle(snapshot);
  return count;
}

TEST(UpdaterWin, AvailableWithoutPackageIdentityInAWritableFolder) {
  test::TempDir dir;
  EXPECT_FALSE(os::hasPackageIdentity());  // no package under Wine: APPMODEL_ERROR_NO_PACKAGE
  EXPECT_TRUE(os::isFolderWritable(dir.path()));
  EXPECT_FALSE(fs::exists(dir.path() / ".ecriture-test"));  // deleted when its handle closed
  EXPECT_TRUE(Updater::available(dir.path()));
  EXPECT_TRUE(Updater::available(exeFolder()));
  EXPECT_FALSE(Updater::available(dir.path() / "absent"));
  // A folder that refuses new files: read-only attribute is not enough on Windows, a file in the
  // way of the folder's name is.
  test::writeFile(dir.path() / "fichier", "x");
  EXPECT_FALSE(Updater::available(dir.path() / "fichier"));
  EXPECT_STREQ(Updater::archiveName(), "diver-windows.zip");
  EXPECT_STREQ(Updater::executableName(), "DivER.exe");
}

TEST(UpdaterWin, Sha256ThroughBCrypt) {
  test::TempDir dir;
  EXPECT_EQ(digestOf("", dir.path() / "vide"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digestOf("abc", dir.path() / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Longer than one 1 MiB piece.
  EXPECT_EQ(digestOf(std::string(2 * 1048576 + 3, 'a'), dir.path() / "grand"),
            "94444f79251aaf2956ac6d46ef04f4e1cb8aa188d97f21fecd00e068e2b235b2");
  EXPECT_EQ(os::sha256FileHex(dir.path() / "absent"), "");
  // A file another handle holds without read sharing cannot be read: no digest.
  const HANDLE locked = CreateFileW((dir.path() / "abc").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  EXPECT_EQ(os::sha256FileHex(dir.path() / "abc"), "");
  CloseHandle(locked);
}

class UpdaterInstallWin : public ::testing::Test {
 protected:
  void TearDown() override { childCommandProcessors(true); }

  UpdaterHost host() {
    UpdaterHost h;
    h.poster = events.poster();
    h.closeWindow = [this] { ++closeCount; };
    h.userAgent = "DORAZodezi/1.0 (Windows)";
    h.dataDir = data.path();
    h.exeDir = app.path();
    h.closeDelayMs = 0;
    h.publisherKeyPem.clear();  // unsigned updates, whatever key this build holds
    return h;
  }
  std::vector<std::string> runInstall(Updater& updater, const std::string& url, const std::string& digest) {
    events.clear();
    updater.startInstall(url, digest);
    test::waitUntil([&] { return !updater.installing() || closeCount != 0; }, 30s);
    return events.events();
  }
  fs::path work() const { return data.path() / "maj"; }

  test::TempDir data, app;
  test::EventRecorder events;
  std::atomic<int> closeCount{0};
};

TEST_F(UpdaterInstallWin, WithoutTarExeTheArchiveIsUnreadable) {
  if (fs::exists(systemTar()) && test::readFile(systemTar()) != standIn())
    GTEST_SKIP() << "this system has its own tar.exe";
  std::error_code ec;
  fs::remove(systemTar(), ec);  // a stand-in left by an interrupted run
  const std::string archive = ustar({{"DivER.exe", "MZ"}});
  const std::string digest = digestOf(archive, data.path() / "a.tar");
  test::TestServer server([&](const auto& rq, auto& c) { test::serveBytes(rq, c, archive); });
  Updater updater(host());
  EXPECT_EQ(runInstall(updater, server.url("/diver-windows.zip"), digest),
            (std::vector<std::string>{kProgress0, kProgress100, errorEvent("Archive illisible")}));
  EXPECT_FALSE(updater.installing());
  EXPECT_TRUE(fs::exists(work() / "diver-windows.zip"));  // kept: the next attempt overwrites it
  EXPECT_FALSE(fs::exists(work() / "maj.cmd"));
}

TEST_F(UpdaterInstallWin, Failures) {
  TarInSystemFolder tar;
  const std::string nested = ustar({{"sub/", ""}, {"sub/DivER.exe", "MZ"}});
  const std::string nestedDigest = digestOf(nested, data.path() / "nested.tar");
  const std::string junk = "not an archive at all";
  const std::string junkDigest = digestOf(junk, data.path() / "junk");
  std::string upper = nestedDigest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  test::TestServer server([&](const auto& rq, auto& c) {
    if (rq.target == "/missing") return c.respond(404, "Not Found", "no");
    if (rq.target == "/nolength") return c.respondChunked(200, {nested.substr(0, 100), nested.substr(100)});
    if (rq.target == "/junk") return c.respond(200, "OK", junk);
    if (rq.target == "/short") {  // announces more than it sends
      c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(nested.size() * 2) +
             "\r\nConnection: close\r\n\r\n");
      c.send(nested);
      return;
    }
    c.respond(200, "OK", nested);
  });
  const struct {
    std::string url, digest;
    std::vector<std::string> expected;
  } cases[] = {
      {"nope://x", nestedDigest, {kProgress0, errorEvent("Adresse de mise à jour invalide")}},
      {"http://127.0.0.1:9/a.zip", nestedDigest, {kProgress0, errorEvent("Le site des mises à jour ne répond pas")}},
      {server.url("/missing"), nestedDigest, {kProgress0, errorEvent("Le site a répondu 404")}},
      // No length: only "progress" 0; an empty digest never matches.
      {server.url("/nolength"), "", {kProgress0, errorEvent("L'empreinte du fichier ne correspond pas")}},
      {server.url("/a.zip"), " " + nestedDigest + " ",
       {kProgress0, kProgress100, errorEvent("L'empreinte du fichier ne correspond pas")}},
      {server.url("/short"), nestedDigest,
       {kProgress0, buildUpdateProgressEvent(50), errorEvent("Le téléchargement a été interrompu")}},
      {server.url("/junk"), junkDigest, {kProgress0, kProgress100, errorEvent("Archive illisible")}},
      // Upper-case digests match.
      {server.url("/a.zip"), upper, {kProgress0, kProgress100, errorEvent("Archive incomplète (DivER.exe absent)")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.digest);
    Updater updater(host());
    const auto got = runInstall(updater, c.url, c.digest);
    if (c.url.find("/short") != std::string::npos && got.size() > 3) {
      // The body may arrive in more than one piece: each whole percentage on the way is posted.
      EXPECT_EQ(got.front(), c.expected.front());
      EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()),
                std::vector<std::string>(c.expected.end() - 2, c.expected.end()));
    } else {
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_FALSE(updater.installing());  // the page may try again
    if (c.expected.back().find("empreinte") != std::string::npos) {
      EXPECT_FALSE(fs::exists(work() / "diver-windows.zip"));  // a wrong archive is deleted
    }
  }
  EXPECT_TRUE(fs::exists(work() / "nouvelle" / "sub" / "DivER.exe"));  // what the last case left
  EXPECT_FALSE(fs::exists(work() / "maj.cmd"));
  EXPECT_EQ(closeCount, 0);
}

// Download, digest, extraction, maj.cmd with its exact bytes and its start by cmd.exe. Folder
// names carry spaces, "%" and non-ASCII letters, as user folders do.
TEST_F(UpdaterInstallWin, WritesTheScriptAndStartsIt) {
  TarInSystemFolder tar;
  const std::string archive = ustar({{"DivER.exe", standIn()}, {"web/", ""}, {"web/index.html", "nouvelle"}});
  const std::string digest = digestOf(archive, data.path() / "a.tar");
  const fs::path installed = app.path() / fs::u8path("IXO TV 100% é");
  const fs::path dataDir = data.path() / fs::u8path("Données 50%");
  fs::create_directories(installed);
  test::writeFile(installed / "DivER.exe", standIn());
  test::TestServer server([&](const auto& rq, auto& c) { test::serveBytes(rq, c, archive); });

  UpdaterHost h = host();
  h.exeDir = installed;
  h.dataDir = dataDir;
  h.shellProcessId = 0x7ffffff0;  // no such process: the script need not wait
  Updater updater(h);
  const auto all = runInstall(updater, server.url("/diver-windows.zip"), digest);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), kProgress0);
  // Then the whole percentages as they change, up to 100 (the first may be 0 again).
  for (std::size_t i = 2; i + 1 < all.size(); ++i)
    EXPECT_LT(progressValue(all[i - 1]), progressValue(all[i])) << all[i];
  EXPECT_EQ(all[all.size() - 2], kProgress100);
  EXPECT_EQ(all.back(), kInstalling);
  EXPECT_EQ(closeCount, 1);
  EXPECT_TRUE(updater.installing());  // stays set: the shell is closing

  const fs::path work = dataDir / "maj";
  EXPECT_EQ(test::readFile(work / "nouvelle" / "web" / "index.html"), "nouvelle");
  EXPECT_EQ(test::readFile(work / "nouvelle" / "DivER.exe"), standIn());
  const std::string w = utf8(work);
  const std::string a = utf8(installed);
  auto doubled = [](std::string s) {
    for (std::size_t i = s.find('%'); i != std::string::npos; i = s.find('%', i + 2)) s.insert(i, "%");
    return s;
  };
  EXPECT_EQ(test::readFile(work / "maj.cmd"),
            "@echo off\r\n"
            "chcp 65001 >nul\r\n"
            ":attente\r\n"
            "tasklist /FI \"PID eq 2147483632\" 2>nul | find \"2147483632\" >nul && "
            "(ping -n 2 127.0.0.1 >nul & goto attente)\r\n"
            "robocopy \"" + doubled(w) + "\\nouvelle\" \"" + doubled(a) +
                "\" /E /R:5 /W:1 /NFL /NDL /NJH /NJS /NP >nul\r\n"
            "if %ERRORLEVEL% GEQ 8 echo echec de la recopie > \"" + doubled(w) + "\\echec.txt\"\r\n"
            "start \"\" \"" + doubled(a) + "\\DivER.exe\"\r\n"
            "rmdir /s /q \"" + doubled(w) + "\\nouvelle\"\r\n"
            "del \"" + doubled(w) + "\\diver-windows.zip\"\r\n");
  // The script runs detached. Windows gets through its wait at once (no such process) and starts
  // DivER.exe, which writes "started.txt". Wine 8's cmd.exe runs the "&&" branch after a pipeline
  // whatever find returned, so it never leaves the wait loop: there the script is seen as a
  // running cmd.exe child of this process (ended by TearDown).
  EXPECT_TRUE(test::waitUntil(
      [&] { return fs::exists(installed / "started.txt") || childCommandProcessors(false) > 0; }, 5s));
}


// Signed updates verified with CNG: the archives and their signatures are made by the openssl
// command and scripts/sign-update.sh on the build machine (signed/ beside this program, see
// make-signed-updates.sh), with a key made there and then; BCrypt checks them here.
TEST_F(UpdaterInstallWin, OnlyAnArchiveSignedByTheKeyWithANewerVersionIsExtracted) {
  TarInSystemFolder tar;
  const fs::path dir = exeFolder() / L"signed";
  const auto file = [&](const char* name) { return test::readFile(dir / name); };
  const std::string key = file("publisher.pem");
  ASSERT_FALSE(key.empty());
  // BCrypt's SHA-256 of the key's DER is the fingerprint openssl printed.
  EXPECT_EQ(publisherKeyFingerprint(key) + "\n", file("fingerprint.txt"));

  const std::string good = file("good.tar");
  std::string flipped = good;  // still a valid archive: one letter of a file changed
  const std::size_t page = flipped.find("nouvelle");
  ASSERT_NE(page, std::string::npos);
  flipped[page] = 'N';
  std::map<std::string, std::string> files = {
      {"/good.tar", good},          {"/good.tar.sig", file("good.tar.sig")},
      {"/other.tar", good},         {"/other.tar.sig", file("other.tar.sig")},
      {"/flipped.tar", flipped},    {"/flipped.tar.sig", file("good.tar.sig")},
      {"/nosig.tar", good},         {"/old.tar", file("old.tar")},
      {"/old.tar.sig", file("old.tar.sig")},
      {"/nomanifest.tar", file("nomanifest.tar")},
      {"/nomanifest.tar.sig", file("nomanifest.tar.sig")},
      {"/huge.tar", good},          {"/huge.tar.sig", file("good.tar.sig") + std::string(10 << 20, 'x')},
  };
  test::TestServer server([&](const auto& rq, auto& c) {
    const auto found = files.find(rq.target);
    if (found == files.end()) return c.respond(404, "Not Found", "");
    c.respond(200, "OK", found->second);
  });
  UpdaterHost h = host();
  h.publisherKeyPem = key;
  h.shellProcessId = 0x7ffffff0;  // no such process
  // "progress" 0 first; WinHTTP may hand the body on in pieces (each whole percentage is posted);
  // then 100 and the outcome.
  const auto outcome = [](const std::vector<std::string>& got) {
    EXPECT_EQ(got.empty() ? "" : got.front(), kProgress0);
    return got.size() < 3 ? got : std::vector<std::string>(got.end() - 2, got.end());
  };

  const struct {
    std::string path, bytes, error;
  } refused[] = {
      {"/other.tar", good, "Signature invalide"},
      {"/flipped.tar", flipped, "Signature invalide"},
      {"/nosig.tar", good, "Signature invalide"},
      {"/huge.tar", good, "Signature invalide"},
      {"/old.tar", files["/old.tar"], "Version plus ancienne"},
      {"/nomanifest.tar", files["/nomanifest.tar"], "Archive incomplète (manifeste.txt absent)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    fs::create_directories(work() / "nouvelle");
    test::writeFile(work() / "nouvelle" / "earlier.txt", "earlier");
    Updater updater(h);
    EXPECT_EQ(outcome(runInstall(updater, server.url(c.path), digestOf(c.bytes, data.path() / "digest"))),
              (std::vector<std::string>{kProgress100, errorEvent(c.error)}));
    EXPECT_FALSE(fs::exists(work() / "diver-windows.zip"));  // the download is removed
    EXPECT_EQ(test::readFile(work() / "nouvelle" / "earlier.txt"), "earlier");
    EXPECT_FALSE(fs::exists(work() / "nouvelle" / "DivER.exe"));  // nothing extracted
    EXPECT_FALSE(fs::exists(work() / "manifeste"));
    EXPECT_FALSE(fs::exists(work() / "maj.cmd"));
  }
  EXPECT_EQ(closeCount, 0);

  Updater updater(h);
  EXPECT_EQ(outcome(runInstall(updater, server.url("/good.tar"), digestOf(good, data.path() / "digest"))),
            (std::vector<std::string>{kProgress100, kInstalling}));
  EXPECT_EQ(closeCount, 1);
  EXPECT_EQ(test::readFile(work() / "nouvelle" / "web" / "index.html"), "nouvelle");
  EXPECT_FALSE(fs::exists(work() / "manifeste"));
  EXPECT_TRUE(fs::exists(work() / "maj.cmd"));
  // The script started: Windows copies the tree at once; Wine 8's cmd.exe stays in the wait loop
  // (see WritesTheScriptAndStartsIt).
  EXPECT_TRUE(test::waitUntil(
      [&] { return fs::exists(app.path() / "web" / "index.html") || childCommandProcessors(false) > 0; }, 5s));
}

}  // namespace
}  // namespace ixo
