# Warnings are errors for our own code; call ixo_warnings(target) on every target we write.
# The fuzz build uses clang, whose warning set differs; there warnings stay warnings.
function(ixo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion)
  if(NOT IXO_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports impossible overlaps in std::string concatenation at -O3 (its bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A core library: portable C++ only, built for Linux and cross-built for Windows.
function(ixo_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  ixo_warnings(${name})
endfunction()

# Every test carries exactly one kind label and at least one module label, so that
# `ctest -L unit` (or integration, e2e, wine, fuzz) runs every test of that kind.
set(IXO_TEST_KINDS unit integration e2e wine fuzz)
function(ixo_test_labels test)
  set(kinds)
  set(others)
  foreach(label ${ARGN})
    if(label IN_LIST IXO_TEST_KINDS)
      list(APPEND kinds ${label})
    else()
      list(APPEND others ${label})
    endif()
  endforeach()
  list(LENGTH kinds kindCount)
  if(NOT kindCount EQUAL 1 OR NOT others)
    message(FATAL_ERROR "test ${test}: give it one kind label (${IXO_TEST_KINDS}) and a module label; it has: ${ARGN}")
  endif()
  set_property(TEST ${test} APPEND PROPERTY LABELS ${ARGN})
endfunction()

# A test program's own code is compiled without optimisation whatever the build type: test code
# is most of the compile time of a build (GoogleTest's macros at -O2), while what the tests
# exercise lives in the libraries, which keep the build type's flags.
function(ixo_test_program target)
  target_compile_options(${target} PRIVATE -O0)
  ixo_warnings(${target})
endfunction()

# A GoogleTest executable registered with CTest: ixo_gtest(name SOURCES ... LIBS ... LABELS kind module...).
function(ixo_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  ixo_test_program(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  ixo_test_labels(${name} ${T_LABELS})
endfunction()
