#include "platform/linux/terminal_linux.h"

#include "common/shell_constants.h"
#include "updater/signed_update.h"

namespace ixo::gtkhost {

TerminalRequest terminalRequestFrom(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return TerminalRequest::Help;
    if (args[i] == "--version") return TerminalRequest::Version;
  }
  return TerminalRequest::None;
}

std::string usageText() {
  return "Usage : ixotv [--web=DOSSIER] [--playlist=ADRESSE]\n"
         "IXO TV : lecteur IPTV dont l'interface web joue la video avec libVLC.\n"
         "\n"
         "Options :\n"
         "  --web=DOSSIER        dossier de l'interface web (par defaut : web a cote du programme)\n"
         "  --playlist=ADRESSE   ouvre la page de depart sur cette liste de lecture\n"
         "  --help, -h           affiche cette aide\n"
         "  --version            affiche la version\n"
         "\n"
         "Variables d'environnement :\n"
         "  IXO_DATA_DIR    dossier de donnees (par defaut : $XDG_DATA_HOME/IXO TV) ;\n"
         "                  une copie ainsi lancee tourne a cote de celle de l'utilisateur\n"
         "  IXO_DEBUG       1 : outils de developpement et menus contextuels de la page\n"
         "  IXO_CDP_PORT    port de l'inspecteur distant, sur 127.0.0.1\n"
         "  IXO_VLC_DEBUG   copie le journal de libVLC dans coque.log\n";
}

std::string versionText(std::string_view publisherKeyPem) {
  return std::string(kAppTitle) + " " + kShellVersion + "\nmises a jour : " + updateSigningText(publisherKeyPem) + "\n";
}

void sayOnTerminal(std::string_view message, std::FILE* terminal) {
  std::fprintf(terminal, "ixotv : %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(terminal);
}

}  // namespace ixo::gtkhost
