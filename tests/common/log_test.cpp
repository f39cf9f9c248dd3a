#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/log.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ixo-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "coque.log";
  }
  void TearDown() override {
    logClose();
    fs::remove_all(dir_);
  }
  std::string read() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_, file_;
};

TEST_F(LogTest, NothingIsWrittenBeforeTheLogOpens) {
  logMessage("perdu %d", 1);
  ASSERT_TRUE(logOpen(file_));
  logMessage("garde %d", 2);
  logClose();
  logMessage("perdu %d", 3);
  const std::string text = read();
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d garde 2\r\n)"))) << text;
}

TEST_F(LogTest, LongMessagesAreCutTo1023Bytes) {
  ASSERT_TRUE(logOpen(file_));
  logMessage("%s", std::string(2000, 'x').c_str());
  logClose();
  const std::string text = read();
  ASSERT_EQ(text.size(), 13 + 1023 + 2);
  EXPECT_EQ(text.substr(13, 1023), std::string(1023, 'x'));
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(LogTest, ValuesCannotForgeLinesOrLeavePasswords) {
  ASSERT_TRUE(logOpen(file_));
  logMessage("lecture : %s (%s)", "RTSP://bob:s3cret@cam/live", "live\r\n12:00:00.000 faux\x7f\t");
  logMessage("relais : %s", "http://h/... rtmp://u:p@h2/x");
  logClose();
  const std::string text = read();
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d lecture : RTSP://cam/live \(live\?\?12:00:00\.000 faux\?\?\)\r\n)"
                       R"(\d\d:\d\d:\d\d\.\d\d\d relais : http://h/\.\.\. rtmp://h2/x\r\n)")))
      << text;
}

TEST_F(LogTest, EmptiedOnlyWhenLargerThanTheLimit) {
  for (const std::uintmax_t size : {kLogTruncateAbove, kLogTruncateAbove + 1}) {
    {
      std::ofstream out(file_, std::ios::binary | std::ios::trunc);
      out << std::string(size, 'a');
    }
    ASSERT_TRUE(logOpen(file_));
    logMessage("debut");
    logClose();
    const auto after = fs::file_size(file_);
    if (size == kLogTruncateAbove) EXPECT_EQ(after, size + 20) << "appended to";
    else EXPECT_EQ(after, 20u) << "emptied first";
  }
}

TEST_F(LogTest, OpeningFailsQuietly) {
  EXPECT_FALSE(logOpen(dir_ / "missing-folder" / "coque.log"));
  logMessage("rien");
  EXPECT_FALSE(logIsOpen());
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  ASSERT_TRUE(logOpen(file_));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) logMessage("fil %d ligne %d %s", t, i, std::string(300, char('a' + t)).c_str());
    });
  for (auto& th : threads) th.join();
  logClose();
  std::istringstream lines(read());
  std::string line;
  int count = 0;
  const std::regex shape(R"(\d\d:\d\d:\d\d\.\d\d\d fil (\d) ligne \d+ ([a-h])\2{299}\r)");
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, shape)) << line.substr(0, 60);
  }
  EXPECT_EQ(count, 1600);
}

}  // namespace
}  // namespace ixo
