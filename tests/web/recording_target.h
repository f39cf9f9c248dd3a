// A BridgeTarget that writes down every call, one line per call, for the dispatcher tests.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "web/bridge_target.h"

namespace ixo::test {

class RecordingTarget : public BridgeTarget {
 public:
  bool ready = true;
  std::vector<std::string> calls;

  bool playerReady() const override { return ready; }
  void playerLoad(const std::string& url, const std::string& kind, std::int64_t startMs) override {
    record("playerLoad", url, kind, startMs);
  }
  void playerPlay() override { record("playerPlay"); }
  void playerPause() override { record("playerPause"); }
  void playerStop() override { record("playerStop"); }
  void playerSeek(std::int64_t ms) override { record("playerSeek", ms); }
  void playerSetRate(float rate) override { record("playerSetRate", rate); }
  void playerSetFill(bool on, std::int32_t w, std::int32_t h) override { record("playerSetFill", on, w, h); }
  void playerSelectAudio(std::int32_t index) override { record("playerSelectAudio", index); }
  void playerSelectText(std::int32_t index) override { record("playerSelectText", index); }
  void playerSetSubtitle(const std::string& vtt, const std::string& label, const std::string& lang) override {
    record("playerSetSubtitle", vtt, label, lang);
  }
  void playerSetSubtitleScale(float scale) override { record("playerSetSubtitleScale", scale); }
  void playerSetBufferLevel(const std::string& level) override { record("playerSetBufferLevel", level); }
  void playerStats() override { record("playerStats"); }
  void playerNowPlaying(const NowPlaying& i) override {
    record("playerNowPlaying", i.title, i.subtitle, i.artAddress, i.hasNext, i.hasPrevious);
  }
  void setVideoActive(bool on) override { record("setVideoActive", on); }
  void applyVideoRect(double x, double y, double w, double h) override { record("applyVideoRect", x, y, w, h); }
  void toggleFullscreenByUser() override { record("toggleFullscreenByUser"); }
  void requestClose() override { record("requestClose"); }
  void sendGeom() override { record("sendGeom"); }
  void downloadsPostList() override { record("downloadsPostList"); }
  void downloadsStart(std::int64_t id, const std::string& url, const std::string& title,
                      const std::string& fileName) override {
    record("downloadsStart", id, url, title, fileName);
  }
  void downloadsRemove(std::int64_t id) override { record("downloadsRemove", id); }
  void movieHashRequest(const std::string& url, std::int64_t reqId) override {
    record("movieHashRequest", url, reqId);
  }
  void updateInstall(const std::string& url, const std::string& sha256) override {
    record("updateInstall", url, sha256);
  }

 private:
  // name(arg,arg,...): text as is, bools as 0/1, numbers as the stream writes them.
  template <typename... Args>
  void record(const char* name, const Args&... args) {
    std::ostringstream line;
    line << std::boolalpha << name << '(';
    [[maybe_unused]] const char* separator = "";
    ((line << separator << args, separator = ","), ...);
    line << ')';
    calls.push_back(line.str());
  }
};

}  // namespace ixo::test
