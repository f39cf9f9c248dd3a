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

// Removes the user information ("user:password@") from every address in a text, whatever its
// scheme and letter case: "RTSP://u:p@cam:554/s" -> "RTSP://cam:554/s". The authority runs from
// "://" to "/", "?", "#", "\\", a space, a quote or an angle bracket; TAB, CR and LF inside it
// are skipped as address parsers do, and the user information ends at its last "@". Everything
// else is unchanged. logMessage applies it to every line.
std::string cutUserInfo(std::string_view text);

}  // namespace ixo
