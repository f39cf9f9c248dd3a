# The optional signing of the Windows programs (DivER.exe, the installer and its uninstaller),
# done by packaging/windows/sign.cmake with osslsigncode. The certificate and key come from these
# build options, else from the environment variables of the same names when the packages are
# built; without either nothing is signed.
set(IXO_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM or DER) for the Windows programs")
set(IXO_SIGN_KEY "" CACHE FILEPATH "Private key of IXO_SIGN_CERT")
set(IXO_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/windows/sign.cmake)
foreach(path IN ITEMS "${IXO_SIGN_CERT}" "${IXO_SIGN_KEY}" "${CMAKE_COMMAND}" "${IXO_SIGN_SCRIPT}")
  if(path MATCHES "[\"%$]")  # these paths go into makensis' command lines
    message(FATAL_ERROR "signing: the path ${path} holds a quote, % or $ character")
  endif()
endforeach()
# The prefix of a command that signs: it hands the options over as the environment sign.cmake reads.
set(IXO_SIGN_ENV)
if(IXO_SIGN_CERT OR IXO_SIGN_KEY)
  set(IXO_SIGN_ENV ${CMAKE_COMMAND} -E env IXO_SIGN_CERT=${IXO_SIGN_CERT} IXO_SIGN_KEY=${IXO_SIGN_KEY})
endif()
