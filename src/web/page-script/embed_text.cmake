# Writes a C++ source that holds the bytes of INPUT as a character array and defines the function
# FUNCTION (default ixo::pageScriptSource, declared in HEADER) returning it as a string_view.
# Run with: cmake -DINPUT=... -DOUTPUT=... [-DFUNCTION=ns::name -DHEADER=path/to.h] -P embed_text.cmake
if(NOT FUNCTION)
  set(FUNCTION ixo::pageScriptSource)
  set(HEADER web/page-script/page_script.h)
endif()
string(REGEX REPLACE "::[^:]+$" "" namespace "${FUNCTION}")
string(REGEX REPLACE "^.*::" "" function_name "${FUNCTION}")
get_filename_component(input_name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# One '\xNN' character literal per byte, sixteen to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name} at build time; do not edit.
#include \"${HEADER}\"

namespace {
const char kText[] = {
    ${bytes}'\\0'};
}  // namespace

namespace ${namespace} {
std::string_view ${function_name}() { return {kText, ${byte_count}}; }
}  // namespace ${namespace}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
