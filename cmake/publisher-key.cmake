# The publisher's public key of signed updates (option IXO_UPDATE_KEY, README "Signed updates").
#   ixo_read_publisher_key(<pem file> <variable>): sets <variable> to the file's PEM public-key
#   block, LF lines. Stops the configuration for a missing file, a private key, or anything but
#   an ECDSA P-256 public key (checked with the openssl command when there is one).
# As a script, `cmake -DKEY=<file> -P publisher-key.cmake` prints the block (tests use it).
function(ixo_read_publisher_key file variable)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "IXO_UPDATE_KEY: no such file: ${file}")
  endif()
  file(READ "${file}" text)
  if(text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "IXO_UPDATE_KEY names a private key; build with its public key "
                        "(openssl pkey -in KEY -pubout -out publisher.pem) and keep the private key off the build machine")
  endif()
  string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[A-Za-z0-9+/=\r\n]+-----END PUBLIC KEY-----" pem "${text}")
  find_program(IXO_OPENSSL openssl)
  if(IXO_OPENSSL AND pem)
    execute_process(COMMAND ${IXO_OPENSSL} pkey -pubin -in "${file}" -noout -text
                    OUTPUT_VARIABLE description ERROR_QUIET RESULT_VARIABLE result)
    if(result OR NOT description MATCHES "prime256v1")
      set(pem "")
    endif()
  endif()
  if(NOT pem)
    message(FATAL_ERROR "IXO_UPDATE_KEY: ${file} holds no ECDSA P-256 (prime256v1) public key")
  endif()
  string(REPLACE "\r" "" pem "${pem}")
  set(${variable} "${pem}\n" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED KEY)
  ixo_read_publisher_key("${KEY}" pem)
  message("${pem}")
endif()
