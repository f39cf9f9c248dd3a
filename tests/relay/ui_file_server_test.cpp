/*
 * Checks how a request path becomes a file answer, a content type and a route. The fixture builds
 * a real folder tree for each of its tests and puts one file beside the web folder, so a path that
 * climbs out would have something to find. The path table compares status, reason, headers and
 * body of each answer, and a second test reads the log lines the same function leaves. The content
 * type and routing tests only compare strings and need no folder.
 */
#include "relay/ui_file_server.h"

#include <gtest/gtest.h>

#include <fstream>

#include "relay_test_support.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;

class UiFileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path gives each test of this fixture its own folder, so tests run side
    // by side do not delete each other's files.
    root_ = fs::temp_directory_path() / ("ui-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left; removing a folder that does not exist is not
    // an error.
    fs::remove_all(root_);
    web_ = root_ / "web";
    fs::create_directories(web_ / "img");
    fs::create_directories(web_ / "fonts");
    write(web_ / "index.html", "<html>start</html>");
    write(web_ / "app.js", "console.log(1)");
    write(web_ / "img" / "a b.png", "PNG-with-space");
    write(web_ / "a+b.css", "body{}");
    write(web_ / "LOGO.PNG", "LOGO");
    // The file does exist, so the 403 expected for "/a..b.js" comes from the two dots in the name
    // and not from a missing file.
    write(web_ / "a..b.js", "refused anyway");
    write(web_ / "empty.txt", "");
    write(root_ / "x.txt", "secret outside the UI folder");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& file, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // test asks for the file. Binary mode keeps them unchanged.
    std::ofstream(file, std::ios::binary) << bytes;
  }

  fs::path root_, web_;
};

struct FileCase {
  const char* path;
  int status;
  const char* body;
  const char* contentType;
};

// Refusals carry the content type of the path asked for, with an empty body. "/%3Fx" gives the
// start page because the path is decoded before the query is cut: "/?x" becomes "/". A plus sign
// stays a plus, as "/a+b.css" shows.
TEST_F(UiFileServerTest, AnswersEachPathAsTheFolderHoldsIt) {
  const FileCase cases[] = {
      {"/", 200, "<html>start</html>", "text/html; charset=utf-8"},
      {"/?x=1", 200, "<html>start</html>", "text/html; charset=utf-8"},
      {"/index.html", 200, "<html>start</html>", "text/html; charset=utf-8"},
      {"/%3Fx", 200, "<html>start</html>", "text/html; charset=utf-8"},
      {"/app.js?v=3", 200, "console.log(1)", "text/javascript; charset=utf-8"},
      {"/app.js#top", 200, "console.log(1)", "text/javascript; charset=utf-8"},
      {"/img/a%20b.png", 200, "PNG-with-space", "image/png"},
      {"/a+b.css", 200, "body{}", "text/css; charset=utf-8"},
      {"/LOGO.PNG", 200, "LOGO", "image/png"},
      {"/empty.txt", 200, "", "text/plain; charset=utf-8"},
      // Never outside the folder, however the dots are written.
      {"/../x.txt", 403, "", "text/plain; charset=utf-8"},
      {"/%2e%2e/x.txt", 403, "", "text/plain; charset=utf-8"},
      {"/%2E%2e/x.txt", 403, "", "text/plain; charset=utf-8"},
      {"/img/..%2f..%2fx.txt", 403, "", "text/plain; charset=utf-8"},
      {"/a..b.js", 403, "", "text/javascript; charset=utf-8"},
      {"/C:/x.txt", 403, "", "text/plain; charset=utf-8"},
      {"/%43%3a/x.txt", 403, "", "text/plain; charset=utf-8"},
      // Folders and names without a file behind them.
      {"/missing.js", 404, "", "text/javascript; charset=utf-8"},
      {"/fonts/", 404, "", "application/octet-stream"},
      {"/fonts", 404, "", "application/octet-stream"},
      {"/settings", 404, "", "application/octet-stream"},
      {"/index.html%00.png", 404, "", "image/png"},
      {"/%FF%FE.png", 404, "", "image/png"},  // not UTF-8: names no file, never fails the conversion
      {"/archive.tar.gz", 404, "", "application/octet-stream"},
      {"/site.htm", 404, "", "application/octet-stream"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.path);
    const UiFileAnswer answer = serveUiFile(web_, c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // The whole header text is compared, so an added header or a line end after the last one fails
    // here.
    EXPECT_EQ(answer.headers, std::string("Content-Type: ") + c.contentType + "\r\nCache-Control: no-cache");
    const char* reason = c.status == 200 ? "OK" : c.status == 403 ? "Forbidden" : "Not Found";
    EXPECT_EQ(answer.reason, reason);
  }
}

TEST_F(UiFileServerTest, LogsEveryRefusalWithTheDecodedPath) {
  test::LogCapture log;
  serveUiFile(web_, "/../x.txt");
  serveUiFile(web_, "/%2e%2e/x.txt");
  serveUiFile(web_, "/app.js");
  serveUiFile(web_, "/nope.css?v=1");
  const std::string text = log.contents();
  const std::string refused = " interface : 403 pour /../x.txt\r\n";
  const std::size_t first = text.find(refused);
  ASSERT_NE(first, std::string::npos) << text;
  // The search resumes after the first match, so it passes only if both the plain and the encoded
  // dots left a line.
  EXPECT_NE(text.find(refused, first + refused.size()), std::string::npos) << "the encoded dots, decoded: " << text;
  EXPECT_NE(text.find(" interface : 404 pour /nope.css\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("app.js"), std::string::npos) << "a 200 is not logged";
}

// Only a dot in the last segment starts an extension: "/v1.2/readme" gets the default type.
TEST(UiContentType, ExtensionTableIgnoresAsciiCase) {
  EXPECT_EQ(uiContentType("/a/b.WEBMANIFEST"), "application/manifest+json");
  EXPECT_EQ(uiContentType("/f.woff2"), "font/woff2");
  EXPECT_EQ(uiContentType("/s.vtt"), "text/vtt; charset=utf-8");
  EXPECT_EQ(uiContentType("/readme"), "application/octet-stream");
  EXPECT_EQ(uiContentType("/v1.2/readme"), "application/octet-stream");
  EXPECT_EQ(uiContentType("/photo.JPEG"), "image/jpeg");
}

TEST(UiRouting, SplitsTheOriginPrefixFromThePath) {
  const std::string prefix = "ixo://app/";
  EXPECT_EQ(routeUiRequest("ixo://app/", prefix).path, "/");
  EXPECT_EQ(routeUiRequest("ixo://app/", prefix).route, UiRoute::UiFile);
  EXPECT_EQ(routeUiRequest("ixo://app/?x=1", prefix).path, "/?x=1");
  EXPECT_EQ(routeUiRequest("ixo://app/index.html", prefix).path, "/index.html");
  EXPECT_EQ(routeUiRequest("ixo://app/__proxy?url=x", prefix).route, UiRoute::PageRelay);
  EXPECT_EQ(routeUiRequest("ixo://app/__proxyfoo", prefix).route, UiRoute::PageRelay);
  EXPECT_EQ(routeUiRequest("ixo://app/__prox", prefix).route, UiRoute::UiFile);
  EXPECT_EQ(routeUiRequest("ixo://APP/index.html", prefix).route, UiRoute::NotOurs);
  EXPECT_EQ(routeUiRequest("https://other/", prefix).route, UiRoute::NotOurs);
  EXPECT_EQ(routeUiRequest("ixo://app", prefix).route, UiRoute::NotOurs);
}

}  // namespace
}  // namespace ixo
