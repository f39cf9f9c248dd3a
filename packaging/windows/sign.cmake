# Signs one Windows program (Authenticode, SHA-256) with osslsigncode when a certificate and its
# private key are given, so that SmartScreen and Smart App Control know the publisher; does
# nothing when neither is given.
#   cmake -DFILE=<program.exe> -P sign.cmake
# Read from the environment (the build options IXO_SIGN_CERT and IXO_SIGN_KEY are handed over
# the same way, see cmake/windows-signing.cmake):
#   IXO_SIGN_CERT            the certificate chain (PEM or DER)
#   IXO_SIGN_KEY             its private key
#   IXO_SIGN_PASSWORD_FILE   a file holding the key's password, when it has one (a password is
#                            never put on a command line, where other users could read it)
#   IXO_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamping service, so the signature outlives the
#                            certificate
if(NOT FILE)
  message(FATAL_ERROR "sign.cmake: FILE is missing")
endif()
set(cert "$ENV{IXO_SIGN_CERT}")
set(key "$ENV{IXO_SIGN_KEY}")
if(NOT cert AND NOT key)
  return()
endif()
if(NOT cert OR NOT key)
  message(FATAL_ERROR "signing needs both IXO_SIGN_CERT and IXO_SIGN_KEY")
endif()
foreach(input IN ITEMS "${cert}" "${key}" "${FILE}")
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "signing: ${input} does not exist")
  endif()
endforeach()
find_program(osslsigncode osslsigncode)
if(NOT osslsigncode)
  message(FATAL_ERROR "signing needs osslsigncode (Debian package osslsigncode)")
endif()

set(options -certs "${cert}" -key "${key}" -h sha256 -n "IXO TV")
if(DEFINED ENV{IXO_SIGN_PASSWORD_FILE} AND NOT "$ENV{IXO_SIGN_PASSWORD_FILE}" STREQUAL "")
  list(APPEND options -readpass "$ENV{IXO_SIGN_PASSWORD_FILE}")
endif()
if(DEFINED ENV{IXO_SIGN_TIMESTAMP_URL} AND NOT "$ENV{IXO_SIGN_TIMESTAMP_URL}" STREQUAL "")
  list(APPEND options -ts "$ENV{IXO_SIGN_TIMESTAMP_URL}")
endif()
# Signed into a new file that replaces the program only once signing has succeeded.
set(signed "${FILE}.signe")
file(REMOVE "${signed}")
execute_process(COMMAND "${osslsigncode}" sign ${options} -in "${FILE}" -out "${signed}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "signing ${FILE} failed:\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
get_filename_component(name "${FILE}" NAME)
message(STATUS "signed ${name}")
