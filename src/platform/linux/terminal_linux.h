// What the Linux shell says on the terminal: --help and --version (answered without opening a
// window), and the one line of a start that cannot go on.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ixo::gtkhost {

enum class TerminalRequest { None, Help, Version };

// "--help" / "-h" or "--version" among the arguments after the program name; the first one
// found wins. Every other argument is left to the shell and the toolkit.
TerminalRequest terminalRequestFrom(const std::vector<std::string>& args);

// The options and environment variables, one per line.
std::string usageText();
// "IXO TV <version>", then on a second line how updates are checked: the fingerprint of the
// publisher key built in (signed_update.h), or that they are not signed.
std::string versionText(std::string_view publisherKeyPem);

// One line on the terminal: "ixotv : <message>".
void sayOnTerminal(std::string_view message, std::FILE* terminal = stderr);

}  // namespace ixo::gtkhost
