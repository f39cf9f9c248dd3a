#include "platform/linux/navigation_intent.h"

#include "common/text.h"

namespace ixo::gtkhost {
namespace {

std::string_view withoutQuery(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

bool NavigationIntents::claim(NavigationKind kind, std::string_view url, std::string_view method) {
  if (!pending_ || pending_->kind != kind || !iequals(pending_->method, method)) return false;
  const bool getForm = kind == NavigationKind::Form && iequals(method, "GET");
  const bool same = getForm ? withoutQuery(pending_->url) == withoutQuery(url) : pending_->url == url;
  if (same) pending_.reset();
  return same;
}

}  // namespace ixo::gtkhost
