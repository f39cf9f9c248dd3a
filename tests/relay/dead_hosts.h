// Loopback hosts that hold every request forever, on addresses of their own (127.x.y.z), with
// no thread of the test process behind them (Linux):
// - silent: a listening socket nobody accepts from. The system completes each connection
//   into the listen backlog and takes the request; no answer ever comes.
// - closed door: a listening socket with a one-place backlog held by a connection of its own.
//   The system drops every further connection attempt, so the client keeps trying to connect.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace ixo::test {

class DeadHosts {
 public:
  // Hosts numbered from 0: the first `silent` are silent, the next `closedDoor` closed doors.
  DeadHosts(std::size_t silent, std::size_t closedDoor);
  ~DeadHosts();
  DeadHosts(const DeadHosts&) = delete;
  DeadHosts& operator=(const DeadHosts&) = delete;

  bool ready() const { return ready_; }  // every socket is in place
  std::size_t size() const { return urls_.size(); }
  // "http://127.x.y.z:port" + path for host i.
  std::string url(std::size_t host, const std::string& path) const { return urls_.at(host) + path; }

 private:
  std::vector<int> fds_;
  std::vector<std::string> urls_;
  bool ready_ = true;
};

}  // namespace ixo::test
