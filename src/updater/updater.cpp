/*
 * Carries an update from download to handover. startInstall claims a flag and starts a thread,
 * where an Install downloads the archive, compares its digest, has its signature checked, extracts
 * it, then writes and starts a script. The order matters: nothing is extracted before the checks
 * have passed. A failing step returns a message that the thread posts to the page, unless a stop
 * was requested. The stop token reaches the download, the signature check and the wait before the
 * window closes.
 */
#include "updater/updater.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "common/shell_constants.h"
#include "common/text.h"
#include "net/http.h"
#include "net/url.h"
#include "os/package_identity.h"
#include "os/process.h"
#include "os/sha256.h"
#include "os/writable_folder.h"
#include "updater/install_platform.h"
#include "updater/signed_update.h"
#include "updater/update_events.h"

namespace ixo {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReceiveBuffer = 262144;

// One install, run on the updater's thread. Every failure returns its "error" message.
class Install {
 public:
  Install(const UpdaterHost& host, std::string url, std::string sha256, std::stop_token stop)
      : host_(host), url_(std::move(url)), sha256_(std::move(sha256)), stop_(std::move(stop)) {
    work_ = host_.dataDir / "maj";
    archive_ = work_ / installplatform::archiveName();
    extracted_ = work_ / "nouvelle";
  }

  // nullopt on success ("installing" posted and the window closed).
  std::optional<std::string> run() {
    std::error_code ec;
    // An error is not reported here: if the folder is missing, opening the archive in download()
    // fails and gives the message.
    fs::create_directories(work_, ec);
    post(buildUpdateProgressEvent(0));
    if (auto error = download()) return error;
    if (auto error = verify()) return error;
    if (stop_.stop_requested()) return kStopped;
    // digest_ is filled by verify(), so this call must come after it.
    if (auto error = checkSignedUpdate({host_.publisherKeyPem, host_.userAgent, url_, archive_, work_, digest_,
                                        kShellVersion, stop_}))
      return error;
    if (stop_.stop_requested()) return kStopped;
    return install();
  }

  void post(std::string event) const {
    if (host_.poster) host_.poster(std::move(event));
  }

 private:
  std::optional<std::string> download() {
    const auto session = net::openHttpSession({host_.userAgent, {15000, 15000, 30000, 60000}, false});
    if (!session) return "Connexion impossible";
    const auto url = net::parseHttpUrl(url_);
    if (!url || url->host.size() > 511 || url->path().size() > 4095)
      return "Adresse de mise à jour invalide";
    net::HttpRequest request;
    request.url = *url;
    const auto exchange = session->open(request);
    if (!exchange) return "Le site des mises à jour ne répond pas";
    // Declared after exchange so that it is destroyed first: its destructor unregisters the
    // callback and waits for one running on another thread, so cancel() cannot reach a destroyed
    // exchange. If the stop came earlier, cancel() runs right here, before send().
    const std::stop_callback cancel(stop_, [&exchange] { exchange->cancel(); });
    if (!exchange->send()) return "Le site des mises à jour ne répond pas";
    const int status = exchange->status();
    // Stays -1 without a Content-Length header. With -1 or 0 no percentage is posted and the final
    // size comparison is skipped.
    std::int64_t length = -1;
    if (const auto header = exchange->header("Content-Length")) {
      // Saturates: a length past what a file can hold is never reached, so the download fails.
      constexpr std::int64_t kMax = INT64_MAX / 100;  // received * 100 stays in range
      length = 0;
      for (char c : *header) {
        if (c < '0' || c > '9') break;
        // The test comes before the multiplication, so the product cannot overflow. Once length is
        // kMax, further digits leave it there.
        length = length > (kMax - (c - '0')) / 10 ? kMax : length * 10 + (c - '0');
      }
    }
    if (status != 200) return "Le site a répondu " + std::to_string(status);

    std::ofstream out(archive_, std::ios::binary | std::ios::trunc);
    if (!out) return "Écriture impossible sur le disque";
    std::vector<char> buffer(kReceiveBuffer);
    std::int64_t received = 0;
    int lastPercent = -1;
    for (;;) {
      const net::ReadResult got = exchange->read(buffer.data(), buffer.size());
      if (got.error != net::httperr::kNone) return "Le téléchargement a été interrompu";
      if (got.bytes == 0) break;
      if (!out.write(buffer.data(), static_cast<std::streamsize>(got.bytes)))
        return "Le téléchargement a été interrompu";
      received += static_cast<std::int64_t>(got.bytes);
      if (length > 0) {
        // Rounded down: of 200000 bytes, 1999 received give 0 and 2000 give 1. Only a changed
        // value is posted, so the page does not get an event for each read.
        const int percent = static_cast<int>(received * 100 / length);
        if (percent != lastPercent) {
          lastPercent = percent;
          post(buildUpdateProgressEvent(percent));
        }
      }
    }
    // Closing flushes what is still buffered, so a write error that shows up only now is caught by
    // the next test.
    out.close();
    if (!out || (length > 0 && received != length)) return "Le téléchargement a été interrompu";
    return std::nullopt;
  }

  std::optional<std::string> verify() {
    const std::string actual = os::sha256FileHex(archive_);
    // Empty strings are refused before the comparison, because two of them would match. Only the
    // expected digest is lowered, so it may arrive in either case.
    if (sha256_.empty() || actual.empty() || asciiLower(sha256_) != actual) {
      std::error_code ec;
      fs::remove(archive_, ec);
      return "L'empreinte du fichier ne correspond pas";
    }
    digest_ = actual;
    return std::nullopt;
  }

  std::optional<std::string> install() {
    std::error_code ec;
    // Without this, old files would mix with the new ones, and an old executable could satisfy the
    // presence check below.
    fs::remove_all(extracted_, ec);  // what an earlier attempt left
    fs::create_directories(extracted_, ec);
    if (!installplatform::extractArchive(archive_, extracted_)) return "Archive illisible";
    const std::string exe = installplatform::executableName();
    if (!fs::exists(fs::symlink_status(extracted_ / exe, ec)))
      return "Archive incomplète (" + exe + " absent)";

    installplatform::ScriptPaths paths;
    paths.pid = host_.shellProcessId ? host_.shellProcessId : os::currentProcessId();
    paths.work = work_;
    paths.extracted = extracted_;
    paths.archive = archive_;
    paths.app = host_.exeDir;
    paths.script = work_ / installplatform::scriptName();
    {
      const std::string text = installplatform::scriptText(paths);
      std::ofstream out(paths.script, std::ios::binary | std::ios::trunc);
      if (!out) return "Écriture impossible sur le disque";
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.close();
      if (!out) return "Écriture impossible sur le disque";  // never run a cut-off script
    }
    if (stop_.stop_requested()) return kStopped;  // the shell is closing: no script runs
    if (!installplatform::startScript(paths)) return "Installation impossible";
    // From here the script has the install: it waits for this process to end.
    post(buildUpdateInstallingEvent());
    // A stop during the wait skips closeWindow, but the install still returns success because the
    // script is already running.
    if (!waitUnlessStopped(std::chrono::milliseconds(host_.closeDelayMs)) && host_.closeWindow)
      host_.closeWindow();
    return std::nullopt;
  }

  // True when stop was requested before the delay passed.
  bool waitUnlessStopped(std::chrono::milliseconds delay) const {
    // No other thread uses these two. The stop-token form of wait_for needs them, and the token
    // itself does the waking.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock<std::mutex> lock(mutex);
    woken.wait_for(lock, stop_, delay, [] { return false; });  // only a stop request wakes it
    return stop_.stop_requested();
  }

  // An empty message is still a value, not nullopt, so run() ends as a failure and the installing
  // flag is cleared.
  static constexpr const char* kStopped = "";  // the shell is closing: nothing is posted

  // Held by reference: this is the Updater's own host_, which must outlive the install's thread.
  const UpdaterHost& host_;
  std::string url_, sha256_, digest_;
  std::stop_token stop_;
  fs::path work_, archive_, extracted_;
};

}  // namespace

Updater::Updater(UpdaterHost host) : host_(std::move(host)) {}

void Updater::startInstall(const std::string& url, const std::string& sha256) {
  bool expected = false;
  // Testing and claiming the flag are one atomic step, so two simultaneous calls cannot both start
  // an install.
  if (!installing_->compare_exchange_strong(expected, true)) return;
  // The strings are captured by copy, since the caller's may be gone when the thread reads them.
  const bool started = threads_.start([this, url, sha256](std::stop_token stop) {
    Install install(host_, url, sha256, stop);
    if (auto error = install.run()) {
      // After a stop the message is dropped, whether it is kStopped or a download error caused by
      // the cancel.
      if (!stop.stop_requested()) install.post(buildUpdateErrorEvent(*error));
      installing_->store(false);  // the page may try again
    }
    // After "installing" the flag stays set: the shell is closing.
  });
  if (!started) installing_->store(false);  // no thread: nothing started, a later command may try again
}

bool Updater::installing() const { return installing_->load(); }

void Updater::stop() { threads_.stop(); }

bool Updater::available(const fs::path& exeDir) {
  return !os::hasPackageIdentity() && os::isFolderWritable(exeDir);
}

const char* Updater::archiveName() { return installplatform::archiveName(); }
const char* Updater::executableName() { return installplatform::executableName(); }

}  // namespace ixo
