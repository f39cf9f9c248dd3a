// Which of the browser's navigation questions is the top document's. WebKitGTK asks the same
// question for the top document and for a frame, before either request is sent; the host script
// of the top document (scripts/navigation-intent.js) announces a link click or a form
// submission that is about to take the top document to an http(s) address, and the announced
// navigation is recognised when the browser asks about it. A click or submission the page
// cancelled is withdrawn. UI thread only.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ixo::gtkhost {

enum class NavigationKind { Link, Form };

struct NavigationIntent {
  NavigationKind kind = NavigationKind::Link;
  std::string url;     // as the browser will ask for it (a GET form's query aside)
  std::string method;  // "GET" or "POST"
};

class NavigationIntents {
 public:
  void announce(NavigationIntent intent) { pending_ = std::move(intent); }
  void withdraw(std::string_view url) {
    if (pending_ && pending_->url == url) pending_.reset();
  }
  // A navigation the browser asks about. True when it is the announced one, which is then
  // forgotten. A GET form's address is compared without its query, which the browser makes of
  // the form's fields.
  bool claim(NavigationKind kind, std::string_view url, std::string_view method);

 private:
  std::optional<NavigationIntent> pending_;
};

}  // namespace ixo::gtkhost
