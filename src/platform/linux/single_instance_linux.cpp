#include "platform/linux/single_instance_linux.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ixo::gtkhost {

namespace {

bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Only a process of the same user may ask for the window.
bool peerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == getuid();
}

}  // namespace

SingleInstance::~SingleInstance() {
  if (watchId_ != 0) g_source_remove(watchId_);
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) close(lockFd_);  // releases the lock
}

SingleInstance::Outcome SingleInstance::acquire(bool testVariant) {
  const std::string folder = g_get_user_runtime_dir();
  lockPath_ = folder + (testVariant ? "/ixo-tv-test.lock" : "/ixo-tv.lock");
  socketPath_ = testVariant ? std::string() : folder + "/ixo-tv.sock";
  lockFd_ = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) return Outcome::NoLock;
  if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Outcome::First;
  const bool held = errno == EWOULDBLOCK;
  close(lockFd_);
  lockFd_ = -1;
  return held ? Outcome::AlreadyRunning : Outcome::NoLock;
}

bool SingleInstance::askFirstToPresent() const {
  sockaddr_un address;
  if (socketPath_.empty() || !fillAddress(socketPath_, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The first shell acts on the connection itself and may close it before the request's
  // bytes arrive (the send then fails with EPIPE): being connected is being heard.
  const bool heard = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (heard) {
    static constexpr char kRequest[] = "present\n";
    send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
  }
  close(fd);
  return heard;
}

void SingleInstance::listenForPresent(std::function<void()> onPresent) {
  sockaddr_un address;
  if (lockFd_ < 0 || socketPath_.empty() || !fillAddress(socketPath_, address)) return;
  onPresent_ = std::move(onPresent);
  // We hold the lock, so a socket file left there belongs to a shell that has ended.
  unlink(socketPath_.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return;
  const mode_t oldMask = umask(0077);
  const bool bound = bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(oldMask);
  if (!bound || listen(listenFd_, 4) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return;
  }
  watchId_ = g_unix_fd_add(
      listenFd_, G_IO_IN,
      [](int fd, GIOCondition, gpointer data) -> gboolean {
        auto* self = static_cast<SingleInstance*>(data);
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          const bool allowed = peerIsSameUser(client);
          close(client);
          if (allowed && self->onPresent_) self->onPresent_();
        }
        return G_SOURCE_CONTINUE;
      },
      this);
}

}  // namespace ixo::gtkhost
