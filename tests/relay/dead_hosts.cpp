/*
 * Opens the sockets behind each dead host and records its URL. The constructor sets up the silent
 * hosts first, then the closed doors, whose backlog it fills with a connection of its own. A
 * failed step clears ready_, and the destructor closes whatever descriptors were collected up to
 * then.
 */
#include "dead_hosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ixo::test {
namespace {

// 127.<group>.<n / 250>.<n % 250 + 1>: a distinct loopback address per host.
sockaddr_in hostAddress(unsigned group, std::size_t n) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl((127u << 24) | (group << 16) | (static_cast<unsigned>(n / 250) << 8) |
                                  static_cast<unsigned>(n % 250 + 1));
  return address;
}

}  // namespace

DeadHosts::DeadHosts(std::size_t silent, std::size_t closedDoor) {
  for (std::size_t i = 0; i < silent + closedDoor; ++i) {
    const bool closed = i >= silent;
    sockaddr_in address = hostAddress(closed ? 91 : 90, i);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof address;
    if (fd < 0) {
      ready_ = false;
      return;
    }
    fds_.push_back(fd);
    // The zeroed port lets the system choose one; getsockname writes it back into address for the
    // connect and the URL below.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, closed ? 0 : 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ready_ = false;
      return;
    }
    if (closed) {  // the one place of the backlog, taken for good
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (filler < 0) {
        ready_ = false;
        return;
      }
      fds_.push_back(filler);
      if (::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ready_ = false;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    urls_.push_back("http://" + std::string(text) + ":" + std::to_string(ntohs(address.sin_port)));
  }
}

DeadHosts::~DeadHosts() {
  for (const int fd : fds_) ::close(fd);
}

}  // namespace ixo::test
