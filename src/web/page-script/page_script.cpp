/*
 * Fills the placeholders of the embedded page script in a copy of its text, one pass per
 * placeholder.
 */
#include "web/page-script/page_script.h"

namespace ixo {
namespace {

void replaceEvery(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    // Skipping the inserted text keeps a value that contains its own placeholder from being
    // replaced forever.
    at += value.size();
  }
}

}  // namespace

std::string pageScriptFor(std::string_view host, std::string_view version, bool updaterAvailable) {
  std::string script(pageScriptSource());
  replaceEvery(script, "__HOST__", host);
  replaceEvery(script, "__VERSION__", version);
  replaceEvery(script, "__MAJ__", updaterAvailable ? "oui" : "non");
  return script;
}

}  // namespace ixo
