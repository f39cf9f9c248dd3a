// Shortens every http(s) address in a text to its scheme and host, so that account names,
// passwords and tokens in paths and queries never reach the log.
#pragma once
#include <string>
#include <string_view>

namespace ixo {

// "xx http://user:pw@host:8080/a/b?c=d yy" -> "xx http://host:8080/... yy". Only
// "http" followed by "://" right away or after one byte counts as an address; a host ends at
// "/", "?", a space, "'" or '"', and the rest of the address up to a space or quote is dropped.
std::string redactUrls(std::string_view text);

}  // namespace ixo
