// The Linux host's launch rules: the data folder from the environment, the terminal options, and
// the UI build id file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "web/build_id.h"
#include "platform/linux/folders_linux.h"
#include "platform/linux/terminal_linux.h"

namespace fs = std::filesystem;
using namespace ixo;
using namespace ixo::gtkhost;

TEST(LaunchSettings, DataFolderFromTheEnvironment) {
  LaunchSettings settings;
  settings.dataDirOverride = "/tmp/override";
  EXPECT_EQ(dataDirFrom(settings), fs::path("/tmp/override"));
  settings.dataDirOverride.clear();
  setenv("HOME", "/home/u", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(dataDirFrom(settings), fs::path("/data/IXO TV"));
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(dataDirFrom(settings), fs::path("/home/u/.local/share/IXO TV"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(dataDirFrom(settings), fs::path("/home/u/.local/share/IXO TV"));
}

class BuildIdFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ixo-build-id-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& bytes) {
    const fs::path file = dir_ / "build-id.txt";
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  fs::path dir_;
};

TEST_F(BuildIdFile, TrailingLineEndsAndSpacesGoATabStays) {
  EXPECT_EQ(readBuildId(write("v42\r\n")), "v42");
  EXPECT_EQ(readBuildId(write("  v42 \n \r")), "  v42");
  EXPECT_EQ(readBuildId(write("v42\t")), "v42\t");
  EXPECT_EQ(readBuildId(write(std::string(300, 'a'))), std::string(255, 'a'));
  EXPECT_EQ(readBuildId(dir_ / "missing.txt"), "");
}

TEST_F(BuildIdFile, SavingAnEmptyIdKeepsTheEarlierFile) {
  const fs::path file = write("old");
  saveBuildId(file, "");
  EXPECT_EQ(readBuildId(file), "old");
  saveBuildId(file, "new");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");  // no line end
}

TEST(Terminal, HelpAndVersionAreAskedByTheirOptionsOnly) {
  struct Case {
    std::vector<std::string> args;
    TerminalRequest request;
  };
  const std::vector<Case> cases = {
      {{"ixotv"}, TerminalRequest::None},
      {{"ixotv", "--web=/ui", "--playlist=http://a/b.m3u"}, TerminalRequest::None},
      {{"ixotv", "--help"}, TerminalRequest::Help},
      {{"ixotv", "-h"}, TerminalRequest::Help},
      {{"ixotv", "--web=/ui", "--version"}, TerminalRequest::Version},
      {{"ixotv", "--version", "--help"}, TerminalRequest::Version},  // the first one wins
      {{"--help"}, TerminalRequest::None},                           // the program name is not one
      {{"ixotv", "--HELP", "--versions", "--web=--help"}, TerminalRequest::None},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalRequestFrom(c.args), c.request) << c.args.back();
  const std::string usage = usageText();
  for (const char* named : {"--web=", "--playlist=", "--help", "--version", "IXO_DATA_DIR", "IXO_DEBUG",
                            "IXO_CDP_PORT", "IXO_VLC_DEBUG"}) {
    EXPECT_NE(usage.find(named), std::string::npos) << named;
  }
  EXPECT_EQ(versionText(""), "IXO TV 1.1.83\nmises a jour : non signees (aucune cle de publication)\n");

  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  sayOnTerminal("fenetre : affichage indisponible", terminal);
  std::rewind(terminal);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, terminal), nullptr);
  EXPECT_STREQ(line, "ixotv : fenetre : affichage indisponible\n");
  std::fclose(terminal);
}
