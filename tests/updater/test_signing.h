// Publisher keys made when a test runs, with the openssl command (never kept: they live in the
// test's temporary folder), and archives signed with scripts/sign-update.sh, the publisher's
// own tool.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace ixo::test {

struct TestPublisher {
  std::filesystem::path privateKey;
  std::string publicPem;
};

// A command's exit code; its output goes to the test's log.
inline int run(const std::string& command) { return std::system(command.c_str()); }

// A new ECDSA P-256 key pair in dir, named name.
inline TestPublisher makePublisher(const std::filesystem::path& dir, const std::string& name,
                                   const std::string& curve = "P-256") {
  TestPublisher p;
  p.privateKey = dir / (name + ".pem");
  const std::filesystem::path pub = dir / (name + ".pub.pem");
  EXPECT_EQ(run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curve + " -out '" +
                p.privateKey.string() + "' && openssl pkey -in '" + p.privateKey.string() + "' -pubout -out '" +
                pub.string() + "'"),
            0);
  p.publicPem = readFile(pub);
  return p;
}

// Signs the archive with scripts/sign-update.sh; returns the bytes of archive.sig.
inline std::string signArchive(const TestPublisher& publisher, const std::filesystem::path& archive) {
  EXPECT_EQ(run(std::string(IXO_SOURCE_DIR) + "/scripts/sign-update.sh '" + publisher.privateKey.string() + "' '" +
                archive.string() + "' >/dev/null"),
            0);
  return readFile(archive.string() + ".sig");
}

}  // namespace ixo::test
