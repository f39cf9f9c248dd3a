# Writes a C++ source that holds the bytes of INPUT as a character array and defines
# ixo::pageScriptSource() on it. Run with: cmake -DINPUT=... -DOUTPUT=... -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# One '\xNN' character literal per byte, sixteen to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from page-script.js at build time; do not edit.
#include \"web/page-script/page_script.h\"

namespace {
const char kPageScript[] = {
    ${bytes}'\\0'};
}  // namespace

namespace ixo {
std::string_view pageScriptSource() { return {kPageScript, ${byte_count}}; }
}  // namespace ixo
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
