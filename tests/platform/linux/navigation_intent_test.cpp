// Which navigation the browser asks about is the one the top document's script announced.
#include <gtest/gtest.h>

#include "platform/linux/navigation_intent.h"

namespace ixo::gtkhost {
namespace {

TEST(NavigationIntents, OnlyTheAnnouncedNavigationIsClaimedAndOnlyOnce) {
  using K = NavigationKind;
  const struct {
    const char* what;
    NavigationIntent announced;
    K kind;
    const char* url;
    const char* method;
    bool claimed;
  } cases[] = {
      {"the link", {K::Link, "http://h/a?x=1#f", "GET"}, K::Link, "http://h/a?x=1#f", "GET", true},
      {"another address", {K::Link, "http://h/a", "GET"}, K::Link, "http://h/b", "GET", false},
      {"a form, not the link", {K::Link, "http://h/a", "GET"}, K::Form, "http://h/a", "GET", false},
      {"a GET form's query is its fields", {K::Form, "http://h/f?old=1", "GET"}, K::Form, "http://h/f?q=x+y", "get", true},
      {"a POST form's address is whole", {K::Form, "http://h/f", "POST"}, K::Form, "http://h/f?q=1", "POST", false},
      {"the method counts", {K::Form, "http://h/f", "POST"}, K::Form, "http://h/f", "GET", false},
  };
  for (const auto& c : cases) {
    NavigationIntents intents;
    intents.announce(c.announced);
    EXPECT_EQ(intents.claim(c.kind, c.url, c.method), c.claimed) << c.what;
    EXPECT_FALSE(intents.claim(c.kind, c.url, c.method) && c.claimed) << c.what << ": claimed twice";
  }
}

TEST(NavigationIntents, AnUnrelatedQuestionKeepsTheAnnouncementAndAWithdrawalEndsIt) {
  NavigationIntents intents;
  intents.announce({NavigationKind::Link, "http://h/a", "GET"});
  EXPECT_FALSE(intents.claim(NavigationKind::Link, "http://frame/x", "GET"));  // a frame's, first
  intents.withdraw("http://h/other");
  EXPECT_TRUE(intents.claim(NavigationKind::Link, "http://h/a", "GET"));
  intents.announce({NavigationKind::Link, "http://h/a", "GET"});
  intents.withdraw("http://h/a");  // the page cancelled the click
  EXPECT_FALSE(intents.claim(NavigationKind::Link, "http://h/a", "GET"));
}

}  // namespace
}  // namespace ixo::gtkhost
