# Writes the NSIS macro that removes what the installer puts into $INSTDIR: one line per entry at
# the top of the package folder (files deleted, folders removed with their content), so that the
# uninstaller never touches anything else in the folder.
#   cmake -DPACKAGE_DIR=<folder> -DOUTPUT=<file.nsh> -P package-entries.cmake
file(GLOB entries RELATIVE ${PACKAGE_DIR} ${PACKAGE_DIR}/*)
if(NOT entries)
  message(FATAL_ERROR "the package folder ${PACKAGE_DIR} is empty")
endif()
set(text "; Made by package-entries.cmake from ${PACKAGE_DIR}\n!macro REMOVE_PACKAGE_ENTRIES\n")
foreach(entry IN LISTS entries)
  string(REPLACE "$" "$$" escaped "${entry}")
  if(IS_DIRECTORY ${PACKAGE_DIR}/${entry})
    string(APPEND text "  RMDir /r \"$INSTDIR\\${escaped}\"\n")
  else()
    string(APPEND text "  Delete \"$INSTDIR\\${escaped}\"\n")
  endif()
endforeach()
string(APPEND text "!macroend\n")
file(WRITE ${OUTPUT} "${text}")
