/*
 * Builds the text of the two replacement scripts; writing and starting them is left to the
 * callers. Both wait for the shell's process to end, copy the new tree over the installation,
 * start the program, then delete the extracted tree and the archive.
 */
#include "updater/install_script.h"

namespace ixo {
namespace {

// Inside a batch file "%" starts a variable even between quotes; "%%" is a literal "%".
std::string batchText(const std::string& path) {
  // "C:\50%off" becomes "C:\50%%off", which cmd.exe reads back as the original.
  std::string out;
  for (char c : path) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

}  // namespace

std::string buildMajCmd(std::uint32_t pid, const std::string& workDir, const std::string& newDir,
                        const std::string& archive, const std::string& appDir) {
  const std::string p = std::to_string(pid);
  const std::string work = batchText(workDir), fresh = batchText(newDir),
                    zip = batchText(archive), app = batchText(appDir);
  // The code page is switched before any line holding a path, so UTF-8 names are read correctly.
  // The ping serves as a pause of about a second between checks, and robocopy reports failure with
  // exit codes from 8 up.
  const std::string lines[] = {
      "@echo off",
      "chcp 65001 >nul",
      ":attente",
      "tasklist /FI \"PID eq " + p + "\" 2>nul | find \"" + p +
          "\" >nul && (ping -n 2 127.0.0.1 >nul & goto attente)",
      "robocopy \"" + fresh + "\" \"" + app + "\" /E /R:5 /W:1 /NFL /NDL /NJH /NJS /NP >nul",
      "if %ERRORLEVEL% GEQ 8 echo echec de la recopie > \"" + work + "\\echec.txt\"",
      "start \"\" \"" + app + "\\DivER.exe\"",
      "rmdir /s /q \"" + fresh + "\"",
      "del \"" + zip + "\"",
  };
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

const std::string& posixInstallScript() {
  // "kill -0" sends no signal and only tests that the pid exists. "$new/." copies the tree's
  // contents, hidden files included, rather than the folder itself. After the fifth failed copy
  // the loop breaks, yet the program is still started, in the background so that the cleanup can
  // go on.
  static const std::string script =
      "#!/bin/sh\n"
      "# Installs an extracted update once the shell has ended.\n"
      "# Arguments: shell pid, extracted tree, installation folder, work folder, archive, executable.\n"
      "pid=$1 new=$2 app=$3 work=$4 archive=$5 exe=$6\n"
      "while kill -0 \"$pid\" 2>/dev/null; do sleep 1; done\n"
      "tries=0\n"
      "until cp -Rpf -- \"$new/.\" \"$app/\" 2>/dev/null; do\n"
      "  tries=$((tries + 1))\n"
      "  if [ \"$tries\" -ge 5 ]; then echo \"echec de la recopie\" > \"$work/echec.txt\"; break; fi\n"
      "  sleep 1\n"
      "done\n"
      "(cd \"$work\" && exec \"$app/$exe\") >/dev/null 2>&1 &\n"
      "rm -rf -- \"$new\"\n"
      "rm -f -- \"$archive\"\n";
  return script;
}

}  // namespace ixo
