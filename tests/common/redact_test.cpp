#include <gtest/gtest.h>

#include "common/redact.h"

namespace ixo {
namespace {

TEST(RedactUrls, Cases) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // credentials before the host never reach the output; text around the address stays
      {"lecture http://bob:s3cret@panel.example:8080/live/bob/s3cret/1.ts?token=x fin",
       "lecture http://panel.example:8080/... fin"},
      // an address inside a JSON string ends at the closing quote
      {"{\"url\":\"https://cdn.example/a/b.mkv?k=1\",\"n\":2}", "{\"url\":\"https://cdn.example/...\",\"n\":2}"},
      // scheme and "://" at the very end
      {"voir http://", "voir http:///..."},
      // not addresses: upper case, other schemes, "http" without "://" within one byte
      {"HTTP://HOST/x ftp://h/x httpx y", "HTTP://HOST/x ftp://h/x httpx y"},
      {"http-equiv then https://h/p", "http-equiv then https://h/..."},
      {"httpxy://h/p", "httpxy://h/p"},
      // any one byte between "http" and "://" counts
      {"httpz://h/p q", "httpz://h/... q"},
      // two addresses, the second with user information
      {"a http://h1/p1 b 'https://u:p@h2:99/p2?q' c", "a http://h1/... b 'https://h2:99/...' c"},
      // a tab does not end an address: what follows up to the next space is dropped
      {"x http://h/p\tsecret more", "x http://h/... more"},
      // a query right after the host, and an address that ends the text
      {"http://h?pw=1", "http://h/..."},
      {"", ""},
      {"htt", "htt"},
      {"ahttp", "ahttp"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactUrls(c.in), c.out) << c.in;
}

TEST(RedactUrls, UserInfoWithSeveralAtSigns) {
  EXPECT_EQ(redactUrls("http://a@b@host/x"), "http://host/...");
}

TEST(CutUserInfo, EveryAddressWhateverItsScheme) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"rtsp://cam:pw@10.0.0.2:554/live?x=1 fin", "rtsp://10.0.0.2:554/live?x=1 fin"},
      {"HTTP://u:p@HOST/x", "HTTP://HOST/x"},
      {"a Https://u@h b ftp://x:y@h/f c", "a Https://h b ftp://h/f c"},
      // the last "@" of the authority ends the user information
      {"rtmp://a@b:c@d/e@f", "rtmp://d/e@f"},
      // "@" after the authority is not user information
      {"rtsp://h/p@q rtsp://h?m=a@b rtsp://h#a@b", "rtsp://h/p@q rtsp://h?m=a@b rtsp://h#a@b"},
      {"{\"u\":\"mms://u:p@h\"}", "{\"u\":\"mms://h\"}"},
      // line breaks inside an address are dropped by parsers, so they do not hide a password
      {"rtsp://us\r\ner:pw@h/x", "rtsp://h/x"},
      {"x://@h", "x://h"},
      {"no address: a@b, ://", "no address: a@b, ://"},
      {"http://h/... done", "http://h/... done"},
  };
  for (const auto& c : cases) EXPECT_EQ(cutUserInfo(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ixo
