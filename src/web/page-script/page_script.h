// The page script injected into every document of the UI, embedded at build time.
#pragma once

#include <string>
#include <string_view>

namespace ixo {

// The script as written, placeholders included (UTF-8).
std::string_view pageScriptSource();

// The script ready to inject: every "__HOST__" replaced with host, then every "__VERSION__"
// with version, then every "__MAJ__" with "oui" or "non", in three passes over the text (the
// order the Windows host follows with resource 101). Within a pass the search goes on after
// the inserted value.
std::string pageScriptFor(std::string_view host, std::string_view version, bool updaterAvailable);

}  // namespace ixo
