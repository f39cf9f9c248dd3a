# The Windows installer, made with NSIS from the folder of diver-windows.zip:
#   cmake --build --preset windows --target package-windows-installer
#     ->  build/windows/ixotv-<version>-installation.exe
# Expects package_dir (the folder package-windows fills), IXO_ICON and the signing variables of
# cmake/windows-signing.cmake from the including file. The installer and its uninstaller are
# signed like DivER.exe when a certificate is given.
find_program(IXO_MAKENSIS makensis)
if(NOT IXO_MAKENSIS)
  message(STATUS "No Windows installer: makensis (package nsis) is missing")
  return()
endif()
set(installer_dir ${PROJECT_SOURCE_DIR}/packaging/windows)
set(IXO_WINDOWS_INSTALLER ${CMAKE_BINARY_DIR}/ixotv-${PROJECT_VERSION}-installation.exe)
set(entries ${CMAKE_BINARY_DIR}/package/installer-entries.nsh)
add_custom_target(package-windows-installer
  COMMAND ${CMAKE_COMMAND} -DPACKAGE_DIR=${package_dir} -DOUTPUT=${entries}
          -P ${installer_dir}/package-entries.cmake
  COMMAND ${IXO_SIGN_ENV} ${IXO_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DPACKAGE_DIR=${package_dir}
          -DENTRIES=${entries} -DICON=${IXO_ICON} -DOUTFILE=${IXO_WINDOWS_INSTALLER}
          -DSIGN_CMAKE=${CMAKE_COMMAND} -DSIGN_SCRIPT=${IXO_SIGN_SCRIPT} ${installer_dir}/installer.nsi
  DEPENDS package-windows ${installer_dir}/installer.nsi ${installer_dir}/package-entries.cmake ${IXO_SIGN_SCRIPT}
          ${installer_dir}/welcome.bmp
  COMMENT "Making the Windows installer ${IXO_WINDOWS_INSTALLER}"
  VERBATIM)
