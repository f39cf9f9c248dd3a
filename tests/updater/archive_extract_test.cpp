// The update archive's extraction on Linux: zip and tar.gz alike, and nothing written outside
// the destination whatever the entries say.
#include "updater/archive_extract.h"

#include <gtest/gtest.h>

#include <random>

#include "support/temp_dir.h"
#include "updater/test_archive.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;
using test::Entry;
using test::writeArchive;

TEST(ArchiveExtract, ZipAndTarGzGiveTheSameTree) {
  const std::string big(300000, 'b');
  // Names come with and without a leading "./", and lib/ has no entry of its own, so extraction
  // has to create that folder from the names of its files.
  const std::vector<Entry> entries = {
      {"./", 'd', ""},
      {"./ixotv", 'x', "#!/bin/sh\n"},
      {"./web/", 'd', ""},
      {"./web/index.html", 'f', "page"},
      {"lib/libx.so.1", 'f', big},
      {"lib/libx.so", 'l', "libx.so.1"},
      {"lib/here", 'l', "./libx.so.1"},
  };
  for (const std::string format : {"zip", "tar.gz"}) {
    SCOPED_TRACE(format);
    test::TempDir dir;
    const fs::path archive = dir.path() / ("a." + format), dest = dir.path() / "out";
    fs::create_directories(dest);
    writeArchive(archive, format, entries);
    ASSERT_TRUE(extractArchive(archive, dest));
    EXPECT_EQ(test::readFile(dest / "ixotv"), "#!/bin/sh\n");
    EXPECT_NE(fs::status(dest / "ixotv").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(test::readFile(dest / "web" / "index.html"), "page");
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(test::readFile(dest / "lib" / "libx.so.1") == big);
    // Reads the link's stored target, which must come out unchanged, rather than the file it leads
    // to.
    EXPECT_EQ(fs::read_symlink(dest / "lib" / "libx.so"), "libx.so.1");
  }
}

// Any entry that could land outside the destination refuses the whole archive, and nothing is
// written outside it.
TEST(ArchiveExtract, EntriesReachingOutsideAreRefused) {
  // The random suffix keeps a file left in /tmp by another run from failing the check below.
  const std::string absolute = "/tmp/ixo-absolute-" + std::to_string(std::random_device{}());
  // Link targets count from the link's own folder: from web/, "x/../../../outside" goes to web/x,
  // back to web, to the destination, then to its parent. "web/../ok" would end inside the
  // destination and is refused all the same.
  const struct {
    const char* what;
    Entry bad;
  } cases[] = {
      {"absolute name", {absolute, 'f', "x"}},
      {"climbing name", {"../outside", 'f', "x"}},
      {"climbing inside a name", {"web/../../outside", 'f', "x"}},
      {"climbing back in", {"web/../ok", 'f', "x"}},
      {"link to an absolute target", {"outside", 'l', "/etc"}},
      {"link climbing out", {"outside", 'l', "../outside"}},
      {"link climbing inside its target", {"web/outside", 'l', "x/../../../outside"}},
      {"hard link to an absolute name", {"outside", 'h', "/etc/hostname"}},
      {"hard link climbing out", {"outside", 'h', "../outside"}},
      {"pipe", {"fifo", 'p', ""}},
  };
  for (const std::string format : {"tar.gz", "zip"}) {
    for (const auto& c : cases) {
      if (format == "zip" && (c.bad.type == 'h' || c.bad.type == 'p')) continue;  // not in zip
      SCOPED_TRACE(format + ": " + c.what);
      test::TempDir dir;
      const fs::path archive = dir.path() / ("a." + format), dest = dir.path() / "out";
      fs::create_directories(dest);
      // A harmless entry comes first, so the refusal must also hold when the bad entry is not the
      // first one read.
      writeArchive(archive, format, {{"ixotv", 'x', "new"}, c.bad});
      EXPECT_FALSE(extractArchive(archive, dest));
      // symlink_status does not follow links, so even a dangling link left here would count as
      // existing. "../outside" seen from dest is this very path.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "outside")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(absolute)));
      EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "outside")));
    }
  }
}

TEST(ArchiveExtract, UnreadableArchives) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "out");
  test::writeFile(dir.path() / "junk", "not an archive at all");
  EXPECT_FALSE(extractArchive(dir.path() / "junk", dir.path() / "out"));
  EXPECT_FALSE(extractArchive(dir.path() / "missing", dir.path() / "out"));
  // Cut in the middle of a file's data.
  writeArchive(dir.path() / "a.tar.gz", "tar.gz", {{"ixotv", 'f', std::string(200000, 'z')}});
  // The first half still begins as a proper gzip stream, unlike the junk file, so the damage shows
  // only as reading goes on.
  const std::string whole = test::readFile(dir.path() / "a.tar.gz");
  test::writeFile(dir.path() / "cut.tar.gz", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(extractArchive(dir.path() / "cut.tar.gz", dir.path() / "out"));
}

TEST(ArchiveExtract, NameRule) {
  // Two dots matter only as a whole path component: "a..b", "..a" and "..." are ordinary names.
  for (const char* inside : {"a", "./a", "a/b/c", "a..b", "..a/b", "a/.../b", "./"}) EXPECT_TRUE(staysInside(inside)) << inside;
  // A ".." component is refused wherever it stands, even in "a/../b", which would resolve inside;
  // an empty name is refused too.
  for (const char* outside : {"", "/a", "..", "../a", "a/..", "a/../b", "a//../b"}) EXPECT_FALSE(staysInside(outside)) << outside;
}

}  // namespace
}  // namespace ixo
