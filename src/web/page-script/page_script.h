// The page script injected into every document of the UI, embedded at build time.
#pragma once

#include <string>
#include <string_view>

namespace ixo {

// The script as written, placeholders included (UTF-8).
std::string_view pageScriptSource();

// The script ready to inject: every "__HOST__" replaced with host, then every "__VERSION__"
// with version, then every "__MAJ__" with "oui" or "non". A replaced value is never searched
// again, so a value that itself contains a placeholder stays as it is.
std::string pageScriptFor(std::string_view host, std::string_view version, bool updaterAvailable);

}  // namespace ixo
