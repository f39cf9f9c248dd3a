; The Windows installer of IXO TV: the files of diver-windows.zip installed for the current user
; into %LOCALAPPDATA%\Programs\IXO TV (writable, so the built-in updater keeps working), with a
; Start-menu shortcut and an entry in the user's list of installed programs. No administrator
; rights. Silent: /S (and /D=<folder> to choose another folder).
; Uninstall: removes the program, its shortcut and its entry; the data folder
; (%LOCALAPPDATA%\IXO TV: downloads, settings, log) stays unless the user asks for its removal
; (a question in the window, /SUPPRIMERDONNEES in silent mode).
;
; Built by the target package-windows-installer:
;   makensis -DVERSION=1.1.83 -DPACKAGE_DIR=<package> -DENTRIES=<entries.nsh> -DICON=<diver.ico>
;            -DOUTFILE=<installer.exe> [-DSIGN_CMAKE=<cmake> -DSIGN_SCRIPT=<sign.cmake>] installer.nsi
; With SIGN_CMAKE and SIGN_SCRIPT, the uninstaller (before it is packed) and the installer are
; handed to sign.cmake, which signs them when a certificate is given; a failure stops the build.

!ifdef SIGN_CMAKE & SIGN_SCRIPT
  !uninstfinalize '"${SIGN_CMAKE}" "-DFILE=%1" -P "${SIGN_SCRIPT}"' = 0
  !finalize '"${SIGN_CMAKE}" "-DFILE=%1" -P "${SIGN_SCRIPT}"' = 0
!endif

Target amd64-unicode  ; the shell is a 64-bit program: so is its installer
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include ${ENTRIES}

!define PRODUCT "IXO TV"
!define EXE "DivER.exe"
!define UNINSTALLER "desinstaller.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\IXO TV"
!define DATA_DIR "$LOCALAPPDATA\IXO TV"
!define SHORTCUT "$SMPROGRAMS\IXO TV.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\IXO TV"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1036 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation d'IXO TV"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON}"
; welcome.bmp (164 x 314, made once from the 128-pixel image of the shell's icon):
;   convert -size 164x314 'xc:#121528' 'diver.ico[8]' -gravity north -geometry +0+60 -composite
;           -type TrueColor BMP3:welcome.bmp
!define MUI_WELCOMEFINISHPAGE_BITMAP "${__FILEDIR__}/welcome.bmp"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Lancer IXO TV"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

; A running shell holds its files: it must be closed first. Silent mode gives up at once.
!macro WAIT_FOR_SHELL_CLOSED
  ${Do}
    FindWindow $0 "DivErWindow"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "IXO TV est ouvert. Fermez-le, puis cliquez sur Réessayer." /SD IDCANCEL IDRETRY +3
    SetErrorLevel 2
    Quit
  ${Loop}
!macroend

Section "IXO TV"
  SetShellVarContext current
  !insertmacro WAIT_FOR_SHELL_CLOSED
  ; An earlier version's files make way for this one's (the web UI is replaced as a whole).
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    !insertmacro REMOVE_PACKAGE_ENTRIES
  ${EndIf}
  SetOutPath "$INSTDIR"
  File /r "${PACKAGE_DIR}/*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" \
    "Chaînes, films et séries en direct et hors connexion"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro WAIT_FOR_SHELL_CLOSED
  !insertmacro REMOVE_PACKAGE_ENTRIES
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"  ; only when nothing else is left in it
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The user's data (downloads, settings) stays unless asked for.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SUPPRIMERDONNEES" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "Supprimer aussi vos données IXO TV (téléchargements, réglages, journal) ?$\n${DATA_DIR}" \
      /SD IDNO IDNO keep_data
  ${EndIf}
  RMDir /r "${DATA_DIR}"
  keep_data:
SectionEnd
