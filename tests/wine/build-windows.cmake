# Configures (once) and builds the Windows test programs with mingw-w64.
#   cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<folder> -DTARGETS="a;b" -P build-windows.cmake
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-w64.cmake
            -DCMAKE_BUILD_TYPE=Release -DIXO_BUILD_TESTS=ON
    RESULT_VARIABLE result)
  if(result)
    file(REMOVE ${BINARY_DIR}/CMakeCache.txt)
    message(FATAL_ERROR "configuring the Windows build failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target ${TARGETS} RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the Windows test programs failed")
endif()
