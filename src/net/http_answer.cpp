/*
 * Scans an answer's headers in arrival order and returns a copy that outlives it.
 */
#include "common/text.h"
#include "net/http.h"

namespace ixo::net {

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

}  // namespace ixo::net
