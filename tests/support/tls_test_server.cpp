/*
 * Answers HTTPS requests on loopback from a single background thread, one connection at a time.
 * The constructor writes the certificate file, sets up the TLS context and the listening socket,
 * then starts the thread; for each completed handshake the thread records the request's target and
 * sends back the string the answer function returns, which must be a whole HTTP response, head
 * included. Servers in one process share the key, the certificate and its folder.
 */
#include "support/tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace ixo::test {
namespace {

namespace fs = std::filesystem;

// The test certificate, trusted through SSL_CERT_FILE as every OpenSSL program allows.
const fs::path& certificateFile() {
  // Runs once per process, on the first call; the process id in the folder name keeps test
  // programs running side by side apart.
  static const fs::path file = [] {
    const fs::path dir = fs::temp_directory_path() / ("ixo-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    return dir / "cert.pem";
  }();
  return file;
}

struct TlsIdentity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// A self-signed certificate for 127.0.0.1.
TlsIdentity makeIdentity() {
  TlsIdentity id;
  id.key = EVP_EC_gen("P-256");
  id.cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(id.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(id.cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(id.cert), 86400);
  X509_set_pubkey(id.cert, id.key);
  X509_NAME* name = X509_get_subject_name(id.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(id.cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, id.cert, id.cert, nullptr, nullptr, 0);
  // A client that connects by address looks for it among the IP entries of this extension.
  X509_EXTENSION* san = X509V3_EXT_conf(nullptr, &ctx, "subjectAltName", "IP:127.0.0.1");
  X509_add_ext(id.cert, san, -1);
  X509_EXTENSION_free(san);
  X509_EXTENSION* basic = X509V3_EXT_conf(nullptr, &ctx, "basicConstraints", "critical,CA:TRUE");
  X509_add_ext(id.cert, basic, -1);
  X509_EXTENSION_free(basic);
  X509_sign(id.cert, id.key, EVP_sha256());
  return id;
}

}  // namespace

TlsServer::TlsServer(std::function<std::string(const std::string& target)> answer) : answer_(std::move(answer)) {
  static const TlsIdentity identity = makeIdentity();
  // certificateFile() makes the folder only on its first call and a server's destructor removes
  // it, so each server makes it again.
  fs::create_directories(certificateFile().parent_path());
  FILE* out = std::fopen(certificateFile().c_str(), "w");
  PEM_write_X509(out, identity.cert);
  std::fclose(out);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, identity.cert);
  SSL_CTX_use_PrivateKey(ctx, identity.key);
  ctx_ = ctx;
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so bind picks a free one and getsockname reads it back.
  socklen_t len = sizeof addr;
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd_, 8);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// Shutting the listening socket down makes a blocked accept() fail, which ends serve(). Closing
// the descriptor and freeing the context wait for the join because the thread uses both until
// then.
TlsServer::~TlsServer() {
  ::shutdown(fd_, SHUT_RDWR);
  thread_.join();
  ::close(fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ec;
  fs::remove_all(certificateFile().parent_path(), ec);
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TlsServer::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void TlsServer::serve() {
  for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      int n = 0;
      while (head.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
        head.append(buffer, static_cast<std::size_t>(n));
      const std::size_t first = head.find(' ');
      // For "GET /a HTTP/1.1" first is 3 and the next space is at 6, so substr(4, 2) gives "/a".
      const std::string target = head.substr(first + 1, head.find(' ', first + 1) - first - 1);
      {
        // The lock ends before answer_ runs, so a slow answer does not hold up targets().
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
      }
      const std::string reply = answer_(target);
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(client);
  }
}

std::string redirectTo(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string okAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace ixo::test
