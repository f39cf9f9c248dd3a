# The Debian package, made by CPack from the install rules:
#   cmake --build --preset linux --target package-deb   ->  build/linux/ixotv_<version>_<arch>.deb
# The program goes to /usr/lib/ixotv with its UI in web/ beside it and a link in /usr/bin; the
# desktop entry, the hicolor icons and the AppStream description to /usr/share. Dependencies:
# the libraries dpkg-shlibdeps finds in the program, plus libVLC and the plugins it plays with,
# which the player loads at run time (vmem, codecs, demuxers, http, ALSA/PulseAudio, FreeType).
include(GNUInstallDirs)
set(IXO_PACKAGE_CONTACT "IXO TV <paquets@ixotv.invalid>" CACHE STRING
    "Maintainer written into the packages (name <address>)")

# Debian's documentation folder holds the copyright and the changelog; the manual page and the
# changelog are compressed with gzip -9n (no time stamp: the same bytes at every build).
execute_process(COMMAND date -u -R -d "${IXO_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE IXO_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(debian_dir ${CMAKE_BINARY_DIR}/packaging/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian_dir}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${debian_dir}/changelog OUTPUT_FILE ${debian_dir}/changelog.gz
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/src/platform/linux/data/ixotv.1
                OUTPUT_FILE ${debian_dir}/ixotv.1.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_SOURCE_DIR}/src/platform/linux/data/ixotv.1)
install(FILES ${debian_dir}/ixotv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ixotv)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ixotv)
set(CPACK_PACKAGE_VENDOR "IXO TV")
set(CPACK_PACKAGE_CONTACT "${IXO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lecteur IPTV : chaînes, films et séries en direct et hors connexion")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "IXO TV lit les chaînes en direct, les films et les séries d'un abonnement
IPTV dans une seule fenêtre. Il choisit la piste audio et les sous-titres,
accepte des sous-titres externes et télécharge films et épisodes pour les
regarder sans connexion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvlc5 (>= 3.0), libvlccore9, vlc-plugin-base, libvlc-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)

add_custom_target(package-deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  DEPENDS ixotv
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packaging the Debian package ixotv"
  VERBATIM)
