# libFuzzer target of the download index loader. Included by fuzz/CMakeLists.txt under the
# `fuzz` preset; seeds in fuzz/downloads_index_fuzz_corpus.
if(COMMAND ixo_fuzz_target)
  ixo_fuzz_target(downloads_index_fuzz ${CMAKE_CURRENT_LIST_DIR}/downloads_index_fuzz.cpp ixo_downloads)
endif()
