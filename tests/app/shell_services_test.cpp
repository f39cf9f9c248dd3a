// The shell's services with a fake host (recorded events, a frame buffer for the picture, a
// recorded window and notifier, temporary folders) and the real parts: what the bridge needs is
// running once start() returns, and stop() ends the parts in the reverse order, the page relay
// included, before the one "fin" that ends the log.
#include "app/shell_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "downloads/download_notifier.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "os/process.h"
#include "os/sha256.h"
#include "player/frame_buffer.h"
#include "support/log_capture.h"
#include "support/test_server.h"
#include "support/wait.h"

namespace ixo {
namespace {

using test::LogCapture;
using test::TestConnection;
using test::TestRequest;
using test::TestServer;

class RecordedWindow final : public BridgeWindow {
 public:
  void setVideoActive(bool on) override { record(on ? "video on" : "video off"); }
  void applyVideoRect(double, double, double, double) override { record("video rect"); }
  void toggleFullscreenByUser() override { record("fullscreen"); }
  void requestClose() override { record("close"); }
  void sendGeom() override { record("geom"); }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class SilentNotifier final : public DownloadNotifier {
 public:
  bool windowInFront() override { return true; }
  void showNotice(const std::string&, const std::string&) override {}
};

// The host's UI loop: tasks handed over from any thread, run when the test pumps.
class UiLoop {
 public:
  UiQueue::Deliver deliver() {
    return [this](UiQueue::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      return true;
    };
  }
  void pump() {
    std::vector<UiQueue::Task> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

 private:
  std::mutex mutex_;
  std::vector<UiQueue::Task> tasks_;
};

class ShellServicesTest : public ::testing::Test {
 protected:
  ShellHost fakeHost() {
    ShellHost host;
    host.ui = ui_;
    host.poster = events_.poster();
    host.video.frames = &frames_;
    host.video.setVisible = [](bool) {};
    host.notifier = std::make_shared<SilentNotifier>();
    host.closeWindow = [this] { ++closes_; };
    host.window = &window_;
    host.exeDir = folder_.path() / "exe";
    host.dataDir = folder_.path() / "data";
    std::filesystem::create_directories(host.exeDir);
    std::filesystem::create_directories(host.dataDir);
    return host;
  }

  LogCapture log_;
  UiLoop loop_;
  UiQueue ui_{loop_.deliver()};
  test::TempDir folder_;
  test::EventRecorder events_;
  FrameBuffer frames_;
  RecordedWindow window_;
  std::atomic<int> closes_{0};
};

std::string relayed(const TestServer& server, const std::string& path) {
  return std::string("ixo://app.ixotv.invalid/__proxy?url=") + server.url(path);
}

TEST_F(ShellServicesTest, StartedPartsAnswerTheBridgeAndThePage) {
  TestServer server([](const TestRequest&, TestConnection& c) { c.respond(200, "OK", "liste"); });
  ShellServices services(fakeHost());
  services.start();

  ASSERT_TRUE(services.playerReady());
  EXPECT_TRUE(services.player().running());
  EXPECT_TRUE(services.bridge().playerReady());
  EXPECT_TRUE(services.updaterAvailable());  // a writable folder without package identity

  // Component commands reach their parts, window commands the host's window.
  services.bridge().downloadsPostList();
  EXPECT_NE(events_.waitForText("{\"ev\":\"downloads\""), "");
  services.bridge().toggleFullscreenByUser();
  services.bridge().sendGeom();
  EXPECT_EQ(window_.calls(), (std::vector<std::string>{"fullscreen", "geom"}));

  std::promise<RelayResponse> answer;
  ASSERT_FALSE(services.pageRelay().handleRequest({"GET", relayed(server, "/m3u"), {}, ""},
                                                  [&](RelayResponse r) { answer.set_value(std::move(r)); }));
  const RelayResponse response = answer.get_future().get();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "liste");

  const auto lines = log_.messages();
  for (const char* failure : {"relais video indisponible", "lecteur indisponible", "relais de page indisponible"}) {
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(failure) == 0; }))
        << failure;
  }
}

// The media session follows the page's commands through the bridge, and the desktop's requests
// come back as the same operations, or as the page's "media" event.
TEST_F(ShellServicesTest, TheMediaSessionFollowsTheBridgeAndAnswersTheDesktop) {
  ShellServices services(fakeHost());
  services.start();
  const MediaRequest next{MediaCommand::Next, 0, {}};
  EXPECT_FALSE(services.mediaRequest(next));  // nothing plays, no next item

  services.bridge().playerNowPlaying({"Film", "Essais", "", true, false});
  services.bridge().playerLoad("http://127.0.0.1:9/film.mp4", "movie", 0);
  EXPECT_TRUE(services.media().hasTrack());
  EXPECT_EQ(services.media().nowPlaying().title, "Film");

  EXPECT_TRUE(services.mediaRequest(next));
  EXPECT_NE(events_.waitForText(R"({"ev":"media","payload":{"action":"next"}})"), "");
  EXPECT_FALSE(services.mediaRequest({MediaCommand::Previous, 0, {}}));
  EXPECT_TRUE(services.mediaRequest({MediaCommand::Stop, 0, {}}));
  EXPECT_NE(events_.waitForText(R"({"ev":"media","payload":{"action":"stop"}})"), "");
  EXPECT_EQ(window_.calls(), std::vector<std::string>{"video off"});  // as the page's "stop"
  EXPECT_FALSE(services.media().hasTrack());
}

TEST_F(ShellServicesTest, StopEndsThePartsBeforeTheOneFinThatEndsTheLog) {
  TestServer silent([](const TestRequest&, TestConnection& c) { c.stall(20000); });
  std::vector<std::string> logWhenRelayAnswered;
  std::promise<RelayResponse> answer;
  {
    ShellServices services(fakeHost());
    services.start();
    ASSERT_FALSE(services.pageRelay().handleRequest(
        {"GET", relayed(silent, "/logo.png"), {}, ""}, [&](RelayResponse r) {
          logWhenRelayAnswered = log_.messages();
          answer.set_value(std::move(r));
        }));
    ASSERT_TRUE(test::waitUntil([&] { return silent.requestCount() != 0; }));

    services.stop();
    EXPECT_FALSE(services.player().running());
    // The page relay was stopped (its running exchange cancelled) before "fin".
    EXPECT_EQ(answer.get_future().get().status, 502);
    EXPECT_EQ(std::count(logWhenRelayAnswered.begin(), logWhenRelayAnswered.end(), "fin"), 0);
    ASSERT_FALSE(log_.messages().empty());
    EXPECT_EQ(log_.messages().back(), "fin");
    services.stop();
  }  // and the destructor
  const auto lines = log_.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "fin"), 1);
  EXPECT_EQ(lines.back(), "fin");
  EXPECT_EQ(closes_.load(), 0);
}

// A movie hash asked of a server that never answers when the window closes: stop() cuts the
// request short and waits for it, so its one answer (the empty hash) comes before "fin" and no
// thread of the request is left to post later.
TEST_F(ShellServicesTest, AMovieHashInFlightEndsBeforeFinAndPostsNothingAfter) {
  TestServer silent([](const TestRequest&, TestConnection& c) { c.stall(20000); });
  std::vector<std::pair<std::string, bool>> posted;  // each event, and whether "fin" came before
  std::mutex postedMutex;
  auto alive = std::make_shared<int>(0);  // held by every copy of the poster
  const std::weak_ptr<int> posterCopies = alive;
  ShellHost host = fakeHost();
  host.poster = [&, alive](std::string event) {
    const auto lines = log_.messages();
    std::lock_guard lock(postedMutex);
    posted.emplace_back(std::move(event), std::count(lines.begin(), lines.end(), "fin") != 0);
    return true;
  };
  alive.reset();
  {
    ShellServices services(std::move(host));
    services.start();
    services.bridge().movieHashRequest(silent.url("/film.mkv"), 7);
    ASSERT_TRUE(test::waitUntil([&] { return silent.requestCount() != 0; }));
    ui_.close();  // the window goes
    services.stop();
    std::lock_guard lock(postedMutex);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, R"({"ev":"moviehash","payload":{"id":7,"hash":""}})");
    EXPECT_FALSE(posted[0].second);  // before "fin"
  }
  EXPECT_TRUE(posterCopies.expired());  // no thread still holds the poster
  EXPECT_EQ(posted.size(), 1u);
}

// An update is being installed: after "installing" the updater closes the window from its own
// thread 1.5 s later. When the shell was closed meanwhile, stop() cuts that wait short and the
// close never reaches the window.
class DelayedCloseTest : public ShellServicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void startInstall(ShellServices& services) {
    const auto tree = folder_.path() / "tree";
    std::filesystem::create_directories(tree);
    test::writeFile(tree / "ixotv", "#!/bin/sh\n");
    const auto archive = folder_.path() / "new.tgz";
    ASSERT_TRUE(os::runAndWait({"/usr/bin/bsdtar", "-czf", archive.string(), "-C", tree.string(), "."}, 30000));
    const std::string bytes = test::readFile(archive);
    server_.setHandler([bytes](const TestRequest& rq, TestConnection& c) { test::serveBytes(rq, c, bytes); });
    services.bridge().updateInstall(server_.url("/diver-linux.tar.gz"), os::sha256FileHex(archive));
    ASSERT_NE(events_.waitForText("\"installing\""), "");
  }
  TestServer server_;
};

TEST_P(DelayedCloseTest, ReachesTheWindowOnlyWhileItIsOpen) {
  const bool shellClosedDuringTheWait = GetParam();
  ShellServices services(fakeHost());
  services.start();
  startInstall(services);
  if (shellClosedDuringTheWait) {
    ui_.close();  // the window goes
    services.stop();  // the install's thread has ended when it returns
    loop_.pump();
  } else {
    test::waitUntil([&] {
      loop_.pump();
      return closes_.load() != 0;
    });
  }
  EXPECT_EQ(closes_.load(), shellClosedDuringTheWait ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Shell, DelayedCloseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "ClosedDuringTheWait" : "StillOpen");
                         });

}  // namespace
}  // namespace ixo
