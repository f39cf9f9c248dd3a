// A stand-in for libvlccore.dll (libVLC 3), used only by the Wine tests: the two object-variable
// functions the player calls, and the library the stand-in libvlc.dll links against (so that
// loading libvlc.dll finds it beside it, as with a real libVLC). Calls are appended to the file
// named by IXO_TEST_VLC_RECORD.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// libvlccore's vlc_value_t: same size and passing convention.
union Value {
  std::int64_t i_int;
  void* p_address;
};

void record(const char* name, long long value) {
  const char* file = std::getenv("IXO_TEST_VLC_RECORD");
  if (!file || !name) return;
  if (FILE* f = std::fopen(file, "ab")) {
    std::fprintf(f, "var %s %lld\n", name, value);
    std::fclose(f);
  }
}

}  // namespace

extern "C" __declspec(dllexport) int var_Create(void* object, const char* name, int type) {
  if (object) record(name, type);
  return 0;
}

extern "C" __declspec(dllexport) int var_SetChecked(void*, const char* name, int, Value value) {
  record(name, static_cast<long long>(value.i_int));
  return 0;
}
