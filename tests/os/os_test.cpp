/*
 * Exercises the system helpers against real files, real child processes and the environment. Files
 * live in a temporary folder for each test, and programs started detached report back by writing
 * there, since their exit code is not returned. Tests that wait for such a program poll for its
 * file before comparing the content.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "support/temp_dir.h"
#include "os/file_replace.h"
#include "os/package_identity.h"
#include "os/process.h"
#include "os/sha256.h"
#include "os/writable_folder.h"
#include "support/wait.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(OsSha256, KnownDigestsAndMissingFile) {
  test::TempDir dir;
  test::writeFile(dir.path() / "abc", "abc");
  test::writeFile(dir.path() / "empty", "");
  EXPECT_EQ(os::sha256FileHex(dir.path() / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An empty file has a digest of its own, so the empty string can stand for a file that could not
  // be read.
  EXPECT_EQ(os::sha256FileHex(dir.path() / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(os::sha256FileHex(dir.path() / "missing"), "");
  // More than one 1 MiB piece: 1,000,000 times "a".
  test::writeFile(dir.path() / "million", std::string(1000000, 'a'));
  EXPECT_EQ(os::sha256FileHex(dir.path() / "million"),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(OsProcess, RunAndWaitReportsExitCodeAndTimeLimit) {
  EXPECT_TRUE(os::runAndWait({"/bin/true"}, 5000));
  EXPECT_FALSE(os::runAndWait({"/bin/false"}, 5000));
  EXPECT_FALSE(os::runAndWait({"/nonexistent/program"}, 5000));
  const auto t0 = std::chrono::steady_clock::now();
  // The program would run for five seconds; returning in under three shows that the limit ends the
  // wait.
  EXPECT_FALSE(os::runAndWait({"/bin/sleep", "5"}, 100));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST(OsProcess, DetachedProgramGetsItsArgumentsVerbatimAndItsFolder) {
  test::TempDir dir;
  const std::string tricky = "$(touch pwned); \"x\" `id` 'y' *";
  // The word "sh" fills $0, so the tricky text becomes $1 and the script quotes it. Any expansion
  // would therefore come from the launch itself. arg.txt is written before dir.txt, so waiting for
  // the second covers both.
  ASSERT_TRUE(os::startDetached(
      {"/bin/sh", "-c", "printf %s \"$1\" > arg.txt; pwd > dir.txt", "sh", tricky}, dir.path()));
  // The shell creates dir.txt, then pwd writes its line.
  test::waitUntil([&] { return test::readFile(dir.path() / "dir.txt").ends_with('\n'); }, 5s);
  EXPECT_EQ(test::readFile(dir.path() / "arg.txt"), tricky);
  // The temporary path may contain symbolic links, so it is resolved before the comparison.
  EXPECT_EQ(test::readFile(dir.path() / "dir.txt"), fs::canonical(dir.path()).string() + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  // A detached start still reports a missing program or folder to its caller.
  EXPECT_FALSE(os::startDetached({"/nonexistent/program"}, dir.path()));
  EXPECT_FALSE(os::startDetached({"/bin/true"}, dir.path() / "missing-folder"));
}

TEST(OsProcess, StartedProgramsInheritNoDescriptor) {
  test::TempDir dir;
  const int fd = open("/dev/null", O_RDONLY);  // inheritable, like a lock file opened without O_CLOEXEC
  // Descriptors 0 to 2 are the standard streams, which a child may have open for its own use, so
  // the probe would prove nothing there.
  ASSERT_GT(fd, 2);
  // $$ is the shell's own process id; the test succeeds when that descriptor is absent from it.
  const std::string probe = "[ ! -e /proc/$$/fd/" + std::to_string(fd) + " ]";
  EXPECT_TRUE(os::runAndWait({"/bin/sh", "-c", probe}, 5000));
  ASSERT_TRUE(os::startDetached({"/bin/sh", "-c", probe + " && echo closed > r.txt || echo open > r.txt"},
                                dir.path()));
  test::waitUntil([&] { return !test::readFile(dir.path() / "r.txt").empty(); }, 5s);
  EXPECT_EQ(test::readFile(dir.path() / "r.txt"), "closed\n");
  close(fd);
}

TEST(OsFolders, WritableTestLeavesNothingBehind) {
  test::TempDir dir;
  EXPECT_TRUE(os::isFolderWritable(dir.path()));
  EXPECT_FALSE(fs::exists(dir.path() / ".ecriture-test"));
  EXPECT_FALSE(os::isFolderWritable(dir.path() / "missing"));
}

TEST(OsFolders, ReplaceFileReplacesAtOnce) {
  test::TempDir dir;
  test::writeFile(dir.path() / "new", "new");
  test::writeFile(dir.path() / "old", "old");
  EXPECT_TRUE(os::replaceFile(dir.path() / "new", dir.path() / "old"));
  EXPECT_EQ(test::readFile(dir.path() / "old"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  // The first replacement moved "new" away, so the same call now has no source and must fail.
  EXPECT_FALSE(os::replaceFile(dir.path() / "new", dir.path() / "old"));
}

TEST(OsPackage, SnapSandboxCountsAsAPackageIdentity) {
  // Inside a sandbox the first expectation could not hold.
  if (fs::exists("/.flatpak-info") || std::getenv("SNAP")) GTEST_SKIP() << "running in a sandbox";
  EXPECT_FALSE(os::hasPackageIdentity());
  setenv("SNAP", "/snap/ixotv/1", 1);
  EXPECT_TRUE(os::hasPackageIdentity());
  // The environment belongs to the whole process, so later tests would see the variable if it
  // stayed.
  unsetenv("SNAP");
}

}  // namespace
}  // namespace ixo
