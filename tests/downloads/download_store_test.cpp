#include <gtest/gtest.h>

#include "common/text.h"
#include "downloads/download_events.h"
#include "downloads/download_index.h"
#include "downloads/download_manager.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"

namespace ixo {
namespace {

using test::readFile;
using test::writeFile;

TEST(DownloadIndex, WritesEightFieldsPerLineInIdOrder) {
  DownloadStore store;
  DownloadRecord b;
  b.id = 20;
  b.url = "http://h/b";
  b.fileName = u"B.mp4";
  b.title = "";
  b.status = 16;
  b.reason = -3;
  DownloadRecord a;
  a.id = 3;
  a.url = "http://h/a";
  a.fileName = u"Épisode.mkv";
  a.title = "Titre";
  a.status = 8;
  a.done = 1500000;
  a.total = 1500000;
  store.emplace(b.id, b);
  store.emplace(a.id, a);
  EXPECT_EQ(formatDownloadIndex(store),
            "3\t8\t1500000\t1500000\t0\t\xC3\x89pisode.mkv\thttp://h/a\tTitre\n"
            "20\t16\t0\t-1\t-3\tB.mp4\thttp://h/b\t\n");
  const DownloadStore back = parseDownloadIndex(formatDownloadIndex(store));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at(3).fileName, u"Épisode.mkv");
  EXPECT_EQ(back.at(20).total, -1);
  EXPECT_EQ(back.at(20).reason, -3);
  EXPECT_EQ(back.at(20).title, "");
}

TEST(DownloadIndex, LoadRules) {
  const DownloadStore store = parseDownloadIndex(
      "0\t8\t1\t1\t0\tzero.mp4\thttp://h\tt\n"          // id 0: dropped
      "-4\t8\t1\t1\t0\tneg.mp4\thttp://h\tt\n"          // negative id: dropped
      "5\t8\t1\t1\t0\t\thttp://h\tt\n"                  // empty file name: dropped
      "6\t2\t10\t20\n"                                  // too few fields: skipped
      "7\t1\t 42\t-1\t0\tseven.mp4\thttp://h/7\n"      // seven fields: empty title
      "9\t1\t0\t-1\t0\told.mp4\thttp://h/old\told\n"
      "9\t16\t5\t9\t-2\tnew.mp4\thttp://h/new\tnew\textra\n"  // later duplicate wins
      "11\t8\t3\t3\t0\tlast.mp4\thttp://h/l\tno final LF");
  ASSERT_EQ(store.size(), 3u);
  EXPECT_EQ(store.at(7).title, "");
  EXPECT_EQ(store.at(7).done, 42);
  EXPECT_EQ(store.at(9).fileName, u"new.mp4");
  EXPECT_EQ(store.at(9).title, "new");
  EXPECT_EQ(store.at(9).reason, -2);
  EXPECT_EQ(store.at(11).title, "no final LF");
}

TEST(DownloadIndex, ReplaceKeepsTheOldFileWhenTheTemporaryCannotBeCreated) {
  test::TempDir dir;
  ASSERT_TRUE(writeDownloadIndex(dir.path(), "1\t8\t0\t-1\t0\ta\tu\t\n"));
  EXPECT_EQ(readDownloadIndex(dir.path()), "1\t8\t0\t-1\t0\ta\tu\t\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "index.tmp"));
  std::filesystem::create_directory(dir.path() / "index.tmp");  // blocks the temporary file
  EXPECT_FALSE(writeDownloadIndex(dir.path(), "2\t8\t0\t-1\t0\tb\tu\t\n"));
  EXPECT_EQ(readDownloadIndex(dir.path()), "1\t8\t0\t-1\t0\ta\tu\t\n");
}

TEST(DownloadEvents, FileUris) {
  EXPECT_EQ(fileUriFromPath("C:\\Data\\Telechargements\\Film (2).mp4"),
            "file:///C:/Data/Telechargements/Film%20%282%29.mp4");
  EXPECT_EQ(fileUriFromPath("/home/u/IXO TV/Telechargements/\xC3\xA9-~_.mp4"),
            "file:///home/u/IXO%20TV/Telechargements/%C3%A9-~_.mp4");
}

TEST(DownloadEvents, ListAndNotice) {
  DownloadStore store;
  EXPECT_EQ(buildDownloadListEvent(store, [](const DownloadRecord&) { return std::string(); }),
            "{\"ev\":\"downloads\",\"payload\":{\"rows\":[]}}");
  DownloadRecord running;
  running.id = 17632140000001;
  running.status = 2;
  running.done = 1048576;
  running.total = 734003200;
  DownloadRecord done;
  done.id = 17632140000002;
  done.status = 8;
  done.done = done.total = 10;
  store.emplace(running.id, running);
  store.emplace(done.id, done);
  EXPECT_EQ(buildDownloadListEvent(store, [](const DownloadRecord&) { return std::string("/d/F (2).mp4"); }),
            "{\"ev\":\"downloads\",\"payload\":{\"rows\":["
            "{\"id\":17632140000001,\"status\":2,\"done\":1048576,\"total\":734003200,\"reason\":0,\"uri\":\"\"},"
            "{\"id\":17632140000002,\"status\":8,\"done\":10,\"total\":10,\"reason\":0,"
            "\"uri\":\"file:///d/F%20%282%29.mp4\"}]}}");
  EXPECT_EQ(buildNotificationEvent("Le \"Film\"\\\x01"),
            "{\"ev\":\"notification\",\"payload\":{\"title\":\"Le \\\"Film\\\"\\\\\\u0001\"}}");
  EXPECT_EQ(noticeText("Film"), "\xC2\xAB Film \xC2\xBB se regarde maintenant sans connexion.");
}

// The manager on real files: loading, naming against the folder and the store, saving.
class DownloadStoreFiles : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::EventRecorder events;
  DownloadManager manager;
};

TEST_F(DownloadStoreFiles, VanishedFinishedFileLoadsAsFailedWithAnEmptyUri) {
  writeFile(dir.path() / "here.mp4", "x");
  writeDownloadIndex(dir.path(),
                     "1\t8\t1\t1\t0\there.mp4\thttp://h/1\tIci\n"
                     "2\t8\t1\t1\t0\tgone.mp4\thttp://h/2\tParti\n"
                     "3\t16\t0\t-1\t404\tfail.mp4\thttp://h/3\t\n");
  manager.init(dir.path(), events.poster(), "ua");
  EXPECT_TRUE(events.events().empty());  // loading posts nothing
  const DownloadStore s = manager.snapshot();
  EXPECT_EQ(s.at(1).status, 8);
  EXPECT_EQ(s.at(2).status, 16);
  EXPECT_EQ(s.at(2).reason, -1);
  manager.postList();
  const std::string list = events.events().back();
  const auto u8 = (dir.path() / "here.mp4").u8string();
  EXPECT_NE(list.find("\"id\":1,\"status\":8,\"done\":1,\"total\":1,\"reason\":0,\"uri\":\"" +
                      fileUriFromPath(std::string(u8.begin(), u8.end())) + "\"}"),
            std::string::npos) << list;
  EXPECT_NE(list.find("{\"id\":2,\"status\":16,\"done\":1,\"total\":1,\"reason\":-1,\"uri\":\"\"}"),
            std::string::npos) << list;
  // Nothing was written back by loading.
  EXPECT_NE(readFile(dir.path() / "index.txt").find("2\t8\t"), std::string::npos);
}

TEST_F(DownloadStoreFiles, NamesAvoidFilesPartFilesAndRecords) {
  writeFile(dir.path() / "Film.mp4.part", "left over");  // no record, still takes the name
  writeDownloadIndex(dir.path(), "1\t16\t0\t-1\t404\tSerie.mkv\thttp://h/1\t\n");
  manager.init(dir.path(), events.poster(), "ua");
  // Unreachable addresses: the transfers fail quickly, the names stay taken by the records.
  manager.start(10, "http://127.0.0.1:9/a", "", "Film.mp4");
  manager.start(11, "http://127.0.0.1:9/b", "", "Film.mp4");
  manager.start(12, "http://127.0.0.1:9/c", "", "Serie.mkv");
  const DownloadStore s = manager.snapshot();
  EXPECT_EQ(s.at(10).fileName, u"Film (2).mp4");
  EXPECT_EQ(s.at(11).fileName, u"Film (3).mp4");
  EXPECT_EQ(s.at(12).fileName, u"Serie (2).mkv");
  // Once removed (files deleted), a name is free again.
  manager.remove(10);
  manager.start(13, "http://127.0.0.1:9/d", "", "Film.mp4");
  EXPECT_EQ(manager.snapshot().at(13).fileName, u"Film (2).mp4");
}

// Names Windows takes as one file never go to two downloads, on either host: other letter
// cases, trailing dots, a record's ".part", files left in the folder, the list's own files.
TEST_F(DownloadStoreFiles, NamesThatAreOneFileOnWindowsAreNeverShared) {
  writeFile(dir.path() / "LEFT.MKV", "left over");
  // An index from an earlier version, with a name that ends with a dot.
  writeDownloadIndex(dir.path(),
                     "1\t16\t0\t-1\t404\tFilm.mp4\thttp://h/1\t\n"
                     "2\t16\t0\t-1\t404\tSerie.\thttp://h/2\t\n"
                     "3\t16\t0\t-1\t404\tClip.part\thttp://h/3\t\n");
  manager.init(dir.path(), events.poster(), "ua");
  EXPECT_EQ(manager.snapshot().at(2).fileName, u"Serie.");  // old index files still load
  const struct {
    const char* requested;
    const char16_t* expected;
  } cases[] = {
      {"film.MP4", u"film (2).MP4"},
      {"FILM.mp4.", u"FILM (3).mp4"},
      {"serie", u"serie (2)"},
      {"Serie..", u"Serie (3)"},
      {"Film.mp4.part", u"Film.mp4 (2).part"},  // the partial file of record 1
      {"CLIP", u"CLIP (2)"},  // its partial file would be record 3's file
      {"left.mkv", u"left (2).mkv"},
      {"CON.mp4", u"_CON.mp4"},
      {"Index.tmp", u"Index (2).tmp"},  // the list's own files, even while absent
  };
  std::int64_t id = 10;
  for (const auto& c : cases) {
    manager.start(id, "http://127.0.0.1:9/x", "", c.requested);
    EXPECT_EQ(manager.snapshot().at(id).fileName, c.expected) << c.requested;
    ++id;
  }
}

TEST_F(DownloadStoreFiles, TitleWithTabAndUrlWithNewlineKeepEightFields) {
  manager.init(dir.path(), events.poster(), "ua");
  manager.start(5, "http://127.0.0.1:9/a\nb", "Un\ttitre", "a.mp4");
  manager.shutdown();
  const std::string index = readFile(dir.path() / "index.txt");
  EXPECT_NE(index.find("\ta.mp4\thttp://127.0.0.1:9/ab\tUn titre\n"), std::string::npos) << index;
  EXPECT_EQ(std::count(index.begin(), index.end(), '\t'), 7);
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1);
}

TEST_F(DownloadStoreFiles, RefusedStartsChangeNothing) {
  manager.init(dir.path(), events.poster(), "ua");
  manager.start(0, "http://127.0.0.1:9/a", "", "a.mp4");
  manager.start(-1, "http://127.0.0.1:9/a", "", "a.mp4");
  manager.start(3, "", "", "a.mp4");
  manager.start(3, "\r\n", "", "a.mp4");
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(manager.snapshot().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "index.txt"));
}

}  // namespace
}  // namespace ixo
