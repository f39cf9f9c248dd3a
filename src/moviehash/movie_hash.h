// The OpenSubtitles movie hash of a local file ("file:///" address) or of a remote video read
// with two HTTP range requests. Each request runs on a thread of the MovieHash's own and answers
// with exactly one "moviehash" event carrying its id; the hash is empty on every failure, and
// on a request cut short by stop().
#pragma once
#include <cstdint>
#include <string>
#include <stop_token>
#include <string_view>

#include "common/event_poster.h"
#include "common/task_threads.h"
#include "net/http.h"

namespace ixo {

class MovieHash {
 public:
  MovieHash(EventPoster poster, std::string userAgent)
      : poster_(std::move(poster)), userAgent_(std::move(userAgent)) {}

  // "movieHash": returns at once; the event comes from the request's thread (or from here,
  // with the empty hash, when no thread can start or after stop()).
  void request(std::string url, std::uint64_t requestId);
  // Cuts the running requests short (a remote one's exchange is cancelled) and waits until
  // each has posted its answer; nothing is posted after it returns. Idempotent.
  void stop();

 private:
  EventPoster poster_;
  std::string userAgent_;
  TaskThreads threads_;  // last: its threads use the fields above
};

// The hash of a video, or "" when it cannot be computed or stop is requested. Blocks (the
// thread body).
std::string computeMovieHash(const std::string& userAgent, const std::string& url,
                             std::stop_token stop = {});

// size + every complete little-endian 64-bit word of head and tail, wrapping, as "%016llx".
std::string formatMovieHash(std::uint64_t size, std::string_view head, std::string_view tail);

// {"ev":"moviehash","payload":{"id":<id>,"hash":"<hash>"}}
std::string buildMovieHashEvent(std::uint64_t requestId, const std::string& hash);

// The local path of a "file:///" address: "%XX" becomes the byte XX; on Windows "/" becomes
// "\", elsewhere the path keeps the leading "/".
std::string localPathFromFileUrl(std::string_view url);

// Whether a Windows path names a file on a drive of this machine: a drive letter, ":" and a
// separator. Anything else may reach another machine, which Windows would connect to with the
// user's credentials: UNC paths (\\server\share), device and NT paths (\\?\, \\.\, \??\),
// root-relative and drive-relative paths. Only such paths are opened on Windows.
bool isLocalDrivePath(std::string_view path);

// One range request: true when the answer is 206 with a Content-Range "bytes first-x/total"
// (total > 0) and at least one byte of body; the body is read until it ends or exceeds 128 KiB.
// A stop request cancels the exchange (false).
bool fetchRange(net::HttpSession& session, const std::string& url, std::int64_t first,
                std::int64_t last, std::int64_t& total, std::string& bytes,
                std::stop_token stop = {});

}  // namespace ixo
