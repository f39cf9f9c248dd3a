// A stand-in for libvlc.dll (libVLC 3), used only by the Wine tests of DivER.exe: Debian has no
// Windows libVLC. It exports the functions the player loads, with the behaviour the shell relies
// on:
// - libvlc_new needs a plugins\ folder beside libvlccore.dll (the library it links against);
// - play runs the stream on a thread of its own, which raises the events in libVLC's order
//   (opening, buffering, the video output, playing, the length, the elementary streams), and
//   draws into a child window of the window given to set_hwnd, painted one solid colour
//   (kStandInColour) and kept at the size of that window;
// - an address containing "stand-in-error" fails after opening with an error line in the log;
//   one containing "stand-in-end" ends after 1.5 s;
// - stop waits for that thread, which destroys its window first (as libVLC's video output does:
//   the window's parent, owned by the shell's UI thread, is told synchronously);
//   IXO_TEST_VLC=stop-hangs makes stop never return;
// - track descriptions, the media's tracks, statistics, sizes, time and length.
// Calls of interest are appended to the file named by IXO_TEST_VLC_RECORD.
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// libVLC's declarations, exported from this library (after the standard headers: the threads
// library reads the same switch).
#define DLL_EXPORT 1
#include <vlc/vlc.h>
#undef DLL_EXPORT

#include "vlc_standin.h"

// The log context, whose contents libVLC's headers keep hidden. vlcLog builds one on its stack for
// each line, so it is valid only during the callback, where libvlc_log_get_context reads the
// module from it.
struct vlc_log_t {
  const char* module;
};

// Players hold a plain pointer to their instance, and vlcLog reads the callback through it, so the
// instance must outlive its players.
struct libvlc_instance_t {
  libvlc_log_cb log = nullptr;
  void* logData = nullptr;
};

// One callback with its data per event type. The map has no lock and the stream thread reads it in
// raise, so callbacks are to be attached before play.
struct libvlc_event_manager_t {
  std::map<int, std::pair<libvlc_callback_t, void*>> callbacks;
};

// Counted by hand: the creator holds the first reference, the player adds its own in
// libvlc_media_player_set_media, and the release that brings refs to zero deletes it.
struct libvlc_media_t {
  std::atomic<int> refs{1};
  std::string mrl;
  std::vector<std::string> options;
};

struct libvlc_media_player_t {
  libvlc_instance_t* instance = nullptr;
  libvlc_event_manager_t events;
  HWND parent = nullptr;
  std::mutex mutex;  // guards the fields below
  libvlc_media_t* media = nullptr;
  libvlc_state_t state = libvlc_NothingSpecial;
  ULONGLONG playStart = 0;  // GetTickCount64 when playing started (moved by pauses and seeks)
  ULONGLONG pausedAt = 0;
  int audioTrack = 1;
  int spu = -1;
  int volume = 100;
  // Joinable from play until stop has joined it; stop uses that to tell whether there is anything
  // to end.
  std::thread stream;
  // Manual reset, initially unset: once set it stays set through each wait of the stream thread,
  // until stop resets it after the join.
  HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

namespace {

constexpr libvlc_time_t kLengthMs = 60000;

// An unset variable and an empty one both give "", so callers need only one test.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Appends one line to the record file, or does nothing when no file is named. Text beyond 1023
// characters is cut. The static mutex keeps lines of the stream thread and of the callers apart,
// and the file is closed after each line so that a test can read it while the player runs.
void record(const char* format, ...) {
  static std::mutex lock;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const std::string file = variable("IXO_TEST_VLC_RECORD");
  if (file.empty()) return;
  std::lock_guard guard(lock);
  if (FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}

const char* eventName(int type) {
  switch (type) {
    case libvlc_MediaPlayerOpening: return "opening";
    case libvlc_MediaPlayerBuffering: return "buffering";
    case libvlc_MediaPlayerPlaying: return "playing";
    case libvlc_MediaPlayerPaused: return "paused";
    case libvlc_MediaPlayerEndReached: return "end";
    case libvlc_MediaPlayerEncounteredError: return "error";
    case libvlc_MediaPlayerVout: return "vout";
    case libvlc_MediaPlayerESAdded: return "es-added";
    case libvlc_MediaPlayerESSelected: return "es-selected";
    case libvlc_MediaPlayerLengthChanged: return "length";
    default: return "other";
  }
}

// Raised on the caller's thread (the stream thread or the thread that changed a track), with
// no lock held: the shell's callback only queues.
void raise(libvlc_media_player_t* mp, libvlc_event_t event) {
  event.p_obj = mp;
  const auto found = mp->events.callbacks.find(event.type);
  // Written before the callback runs, so anything the callback causes to be recorded comes after
  // its event. Events nobody attached to are recorded too.
  record("event %s", eventName(event.type));
  if (found != mp->events.callbacks.end()) found->second.first(&event, found->second.second);
}

void raise(libvlc_media_player_t* mp, libvlc_event_type_t type) {
  libvlc_event_t event{};
  event.type = type;
  raise(mp, event);
}

void raiseTrack(libvlc_media_player_t* mp, libvlc_event_type_t type, libvlc_track_type_t kind, int id) {
  libvlc_event_t event{};
  event.type = type;
  event.u.media_player_es_changed.i_type = kind;
  event.u.media_player_es_changed.i_id = id;
  raise(mp, event);
}

// Passes the format and its arguments on unformatted, as libVLC does; the callback has to format
// them before it returns, because va_end follows.
void vlcLog(libvlc_media_player_t* mp, int level, const char* module, const char* format, ...) {
  if (!mp->instance->log) return;
  vlc_log_t context{module};
  va_list args;
  va_start(args, format);
  mp->instance->log(mp->instance->logData, level, &context, format, args);
  va_end(args);
}

// Callers change the state before raising the matching event, so a callback that asks for the
// state sees the new one.
void setState(libvlc_media_player_t* mp, libvlc_state_t state) {
  std::lock_guard guard(mp->mutex);
  mp->state = state;
  // Entering Playing restarts the clock at zero. That is why resuming in
  // libvlc_media_player_set_pause writes the state directly instead of calling this.
  if (state == libvlc_Playing) mp->playStart = GetTickCount64();
}

// The class has no background brush, so the colour comes from WM_ERASEBKGND, whose wParam is the
// device context. Returning 1 tells Windows the background is done.
LRESULT CALLBACK videoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) {
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH brush = CreateSolidBrush(kStandInColour);
    FillRect(reinterpret_cast<HDC>(wp), &r, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Must run on the stream thread: a window belongs to the thread that creates it, which alone can
// destroy it and has to dispatch its messages. Returns null without a parent, and the stream then
// plays with no window.
HWND createVideoWindow(HWND parent) {
  // Registered once per process, at the first call; later players reuse the class.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = videoProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"IxoStandInVideo";
    return RegisterClassW(&wc);
  }();
  if (!parent || !atom) return nullptr;
  RECT r{};
  GetClientRect(parent, &r);
  // WS_DISABLED keeps mouse and keyboard input away from the video, so clicks over it reach the
  // parent.
  return CreateWindowExW(0, L"IxoStandInVideo", L"", WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, r.right, r.bottom,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Waits for the stop request while answering the messages of the thread's window; false when
// stop was asked. Like libVLC's own, the video window follows its parent's size: a parent that
// grows sends its child no message, so the size is looked at every 50 ms.
bool keepRunning(libvlc_media_player_t* mp, HWND video, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (true) {
    const ULONGLONG now = GetTickCount64();
    // The comparison comes first because the values are unsigned: past the deadline, the
    // subtraction would wrap to a huge wait.
    const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
    // With a window the wait is cut into slices of at most 50 ms: 1500 ms left gives 50, 30 ms
    // left gives 30. Without one there is no size to follow and the whole remainder is waited for.
    const DWORD wait = video && left > 50 ? 50 : left;
    // The stop event has index 0, so it wins when a message is waiting as well. A message or a
    // timeout gives another value and goes on below.
    const DWORD woke = MsgWaitForMultipleObjects(1, &mp->stopEvent, FALSE, wait, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (video && mp->parent) {
      RECT r{}, mine{};
      GetClientRect(mp->parent, &r);
      GetClientRect(video, &mine);
      if (r.right != mine.right || r.bottom != mine.bottom) MoveWindow(video, 0, 0, r.right, r.bottom, TRUE);
    }
    // left was measured before the wait, so the deadline is noticed one round later, with a wait
    // of 0. For 20 ms: a round of 20, then a round of 0 that still checks the stop event, then
    // true.
    if (left == 0) return true;
  }
}

// Body of the stream thread, started by play. It takes the address by value, since play's own
// string is gone once play returns. Every wait goes through keepRunning, so a stop is noticed at
// each of them.
void runStream(libvlc_media_player_t* mp, std::string mrl) {
  setState(mp, libvlc_Opening);
  raise(mp, libvlc_MediaPlayerOpening);
  if (mrl.find("stand-in-error") != std::string::npos) {
    vlcLog(mp, LIBVLC_ERROR, "access", "stand-in : impossible d'ouvrir %s", mrl.c_str());
    setState(mp, libvlc_Error);
    raise(mp, libvlc_MediaPlayerEncounteredError);
    // The state stays at Error and the thread idles until stop is called.
    keepRunning(mp, nullptr, INFINITE);
    return;
  }
  // Three buffering events 20 ms apart, about 60 ms in all. A stop during them returns before any
  // window exists, so there is nothing to destroy.
  for (float cache : {0.0F, 50.0F, 100.0F}) {
    libvlc_event_t event{};
    event.type = libvlc_MediaPlayerBuffering;
    event.u.media_player_buffering.new_cache = cache;
    raise(mp, event);
    if (!keepRunning(mp, nullptr, 20)) return;
  }
  setState(mp, libvlc_Buffering);
  HWND video = createVideoWindow(mp->parent);
  record("video window %s", video ? "created" : "none");
  libvlc_event_t vout{};
  vout.type = libvlc_MediaPlayerVout;
  vout.u.media_player_vout.new_count = 1;
  raise(mp, vout);
  setState(mp, libvlc_Playing);
  raise(mp, libvlc_MediaPlayerPlaying);
  libvlc_event_t length{};
  length.type = libvlc_MediaPlayerLengthChanged;
  length.u.media_player_length_changed.new_length = kLengthMs;
  raise(mp, length);
  // The ids 0, 1 and 2 are the same ones libvlc_media_tracks_get and the track descriptions give,
  // so an event can be matched to its track.
  raiseTrack(mp, libvlc_MediaPlayerESAdded, libvlc_track_video, 0);
  raiseTrack(mp, libvlc_MediaPlayerESAdded, libvlc_track_audio, 1);
  raiseTrack(mp, libvlc_MediaPlayerESAdded, libvlc_track_text, 2);
  const bool ends = mrl.find("stand-in-end") != std::string::npos;
  const bool stopped = !keepRunning(mp, video, ends ? 1500 : INFINITE);
  if (!stopped) {
    // On a natural end the event is raised while the video window still exists; after a stop
    // neither the state nor the event is set here, and stop itself sets Stopped.
    setState(mp, libvlc_Ended);
    raise(mp, libvlc_MediaPlayerEndReached);
  }
  if (video) DestroyWindow(video);  // tells the parent's thread before it returns
  record("video window destroyed");
  if (!stopped) keepRunning(mp, nullptr, INFINITE);
}

char* copy(const char* text) { return _strdup(text); }

// Builds the linked list in the order given. tail points at the link to fill next: first head,
// then the p_next of the item just added. calloc leaves the last p_next null, which ends the list.
// Names are copied because the release function frees them.
libvlc_track_description_t* description(std::initializer_list<std::pair<int, const char*>> items) {
  libvlc_track_description_t* head = nullptr;
  libvlc_track_description_t** tail = &head;
  for (const auto& [id, name] : items) {
    auto* item = static_cast<libvlc_track_description_t*>(std::calloc(1, sizeof(libvlc_track_description_t)));
    item->i_id = id;
    item->psz_name = copy(name);
    *tail = item;
    tail = &item->p_next;
  }
  return head;
}

}  // namespace

extern "C" {

libvlc_instance_t* libvlc_new(int argc, const char* const* argv) {
  std::string args;
  // Joined with "|" for the record: two arguments --a and --b give "new 2 --a|--b".
  for (int i = 0; i < argc; ++i) args += std::string(i ? "|" : "") + argv[i];
  record("new %d %s", argc, args.c_str());
  var_Create(nullptr, "", 0);  // a call into libvlccore.dll, which must load with this library
  // libVLC finds its modules in plugins\ beside libvlccore.dll.
  wchar_t core[MAX_PATH] = {};
  GetModuleFileNameW(GetModuleHandleW(L"libvlccore.dll"), core, MAX_PATH);
  std::wstring plugins(core);
  // Keeps everything up to and including the last backslash: C:\app\libvlccore.dll gives
  // C:\app\plugins.
  plugins = plugins.substr(0, plugins.find_last_of(L'\\') + 1) + L"plugins";
  const DWORD attributes = GetFileAttributesW(plugins.c_str());
  // The invalid value has all bits set, the directory bit included, so it needs its own test. A
  // plain file named plugins is refused as well.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    record("new: no plugins folder");
    return nullptr;
  }
  // Lets a test see the shell with a libVLC that loads but gives no instance.
  if (variable("IXO_TEST_VLC") == "refuse-new") return nullptr;
  return new libvlc_instance_t;
}

void libvlc_release(libvlc_instance_t* instance) {
  record("release instance");
  delete instance;
}

void libvlc_set_user_agent(libvlc_instance_t*, const char* name, const char* http) {
  record("user agent %s / %s", name, http);
}

void libvlc_set_app_id(libvlc_instance_t*, const char* id, const char* version, const char* icon) {
  record("app id %s %s %s", id, version, icon);
}

void libvlc_log_set(libvlc_instance_t* instance, libvlc_log_cb cb, void* data) {
  instance->log = cb;
  instance->logData = data;
}

void libvlc_log_unset(libvlc_instance_t* instance) { instance->log = nullptr; }

void libvlc_log_get_context(const libvlc_log_t* context, const char** module, const char** file, unsigned* line) {
  if (module) *module = context ? context->module : nullptr;
  if (file) *file = nullptr;
  if (line) *line = 0;
}

libvlc_media_player_t* libvlc_media_player_new(libvlc_instance_t* instance) {
  auto* mp = new libvlc_media_player_t;
  mp->instance = instance;
  return mp;
}

// Returns only once the stream thread has ended. Since that thread's DestroyWindow notifies the
// parent synchronously, the parent's thread must be free to handle messages meanwhile. It must not
// be called from a callback raised by the stream thread, which would be joining itself, nor with
// the player's mutex held.
void libvlc_media_player_stop(libvlc_media_player_t* mp) {
  // Nothing is recorded when no stream was started, so the calls from play, set_media and release
  // leave no trace on an idle player.
  if (!mp->stream.joinable()) return;
  record("stop");
  if (variable("IXO_TEST_VLC") == "stop-hangs") {
    record("stop hangs");
    Sleep(INFINITE);
  }
  SetEvent(mp->stopEvent);
  mp->stream.join();
  // Reset only after the join, when the thread has surely seen it. Left set, it would end the next
  // stream at its first wait.
  ResetEvent(mp->stopEvent);
  setState(mp, libvlc_Stopped);
  record("stopped");
}

void libvlc_media_player_release(libvlc_media_player_t* mp) {
  // The thread uses the player, its mutex and its event, so it has to be gone before any of them
  // is freed.
  libvlc_media_player_stop(mp);
  if (mp->media) libvlc_media_release(mp->media);
  CloseHandle(mp->stopEvent);
  record("release player");
  delete mp;
}

void libvlc_media_player_set_hwnd(libvlc_media_player_t* mp, void* drawable) {
  mp->parent = static_cast<HWND>(drawable);
  wchar_t name[64] = {};
  GetClassNameW(mp->parent, name, 64);
  char text[64] = {};
  WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof text, nullptr, nullptr);
  record("hwnd class=%s", text);
}

void libvlc_video_set_callbacks(libvlc_media_player_t*, libvlc_video_lock_cb, libvlc_video_unlock_cb,
                                libvlc_video_display_cb, void*) {}
void libvlc_video_set_format_callbacks(libvlc_media_player_t*, libvlc_video_format_cb, libvlc_video_cleanup_cb) {}
void libvlc_video_set_key_input(libvlc_media_player_t*, unsigned on) { record("key input %u", on); }
void libvlc_video_set_mouse_input(libvlc_media_player_t*, unsigned on) { record("mouse input %u", on); }

// Points inside the player, so it is valid only until the player is released.
libvlc_event_manager_t* libvlc_media_player_event_manager(libvlc_media_player_t* mp) { return &mp->events; }

int libvlc_event_attach(libvlc_event_manager_t* manager, libvlc_event_type_t type, libvlc_callback_t callback,
                        void* data) {
  // A second callback for the same type replaces the first.
  manager->callbacks[type] = {callback, data};
  return 0;
}

libvlc_media_t* libvlc_media_new_location(libvlc_instance_t*, const char* mrl) {
  auto* media = new libvlc_media_t;
  media->mrl = mrl;
  record("media %s", mrl);
  return media;
}

void libvlc_media_add_option(libvlc_media_t* media, const char* option) {
  media->options.push_back(option);
  record("option %s", option);
}

void libvlc_media_release(libvlc_media_t* media) {
  if (--media->refs == 0) delete media;
}

void libvlc_media_player_set_media(libvlc_media_player_t* mp, libvlc_media_t* media) {
  // Before the lock is taken, because stop and the stream thread both lock this mutex in setState.
  libvlc_media_player_stop(mp);
  // Added before the old medium is released, so setting the same one again is harmless: a count of
  // 1 goes to 2 and back to 1 instead of reaching zero.
  ++media->refs;
  std::lock_guard guard(mp->mutex);
  if (mp->media) libvlc_media_release(mp->media);
  mp->media = media;
}

libvlc_media_t* libvlc_media_player_get_media(libvlc_media_player_t* mp) {
  std::lock_guard guard(mp->mutex);
  // The reference is for the caller, who has to release it; without a medium the result is null.
  if (mp->media) ++mp->media->refs;
  return mp->media;
}

int libvlc_media_player_play(libvlc_media_player_t* mp) {
  std::string mrl;
  {
    // The address is copied and the lock dropped before stop, which needs the same mutex and waits
    // for a thread that may need it too.
    std::lock_guard guard(mp->mutex);
    if (!mp->media) return -1;
    mrl = mp->media->mrl;
  }
  // Assigning to a std::thread that is still joinable terminates the program, so any earlier
  // stream is joined first.
  libvlc_media_player_stop(mp);
  record("play %s", mrl.c_str());
  mp->stream = std::thread(runStream, mp, mrl);
  return 0;
}

void libvlc_media_player_set_pause(libvlc_media_player_t* mp, int pause) {
  {
    std::lock_guard guard(mp->mutex);
    if (pause && mp->state == libvlc_Playing) {
      mp->state = libvlc_Paused;
      mp->pausedAt = GetTickCount64();
    } else if (!pause && mp->state == libvlc_Paused) {
      mp->state = libvlc_Playing;
      // Moves the start forward by the length of the pause so that the time does not jump. Start
      // 1000, paused at 5000, resumed at 8000: the start becomes 4000 and the time is still 4000
      // ms.
      mp->playStart += GetTickCount64() - mp->pausedAt;
    } else {
      // Pausing anything but a playing stream, or resuming one that is not paused, changes nothing
      // and raises no event.
      return;
    }
  }
  // Outside the lock, so that a callback may call the functions that take it.
  raise(mp, pause ? libvlc_MediaPlayerPaused : libvlc_MediaPlayerPlaying);
}

libvlc_state_t libvlc_media_player_get_state(libvlc_media_player_t* mp) {
  std::lock_guard guard(mp->mutex);
  return mp->state;
}

int libvlc_media_player_is_seekable(libvlc_media_player_t*) { return 1; }

libvlc_time_t libvlc_media_player_get_time(libvlc_media_player_t* mp) {
  std::lock_guard guard(mp->mutex);
  if (mp->state != libvlc_Playing && mp->state != libvlc_Paused) return -1;
  // While paused the clock is read at the moment of the pause, which freezes the time.
  const ULONGLONG now = mp->state == libvlc_Paused ? mp->pausedAt : GetTickCount64();
  return static_cast<libvlc_time_t>(now - mp->playStart);
}

void libvlc_media_player_set_time(libvlc_media_player_t* mp, libvlc_time_t ms) {
  std::lock_guard guard(mp->mutex);
  const ULONGLONG now = mp->state == libvlc_Paused ? mp->pausedAt : GetTickCount64();
  // Places the start so that get_time gives ms: at tick 10000, a seek to 3000 sets the start to
  // 7000. If ms exceeds the tick count the value wraps, and the subtraction in get_time wraps it
  // back.
  mp->playStart = now - static_cast<ULONGLONG>(ms);
}

libvlc_time_t libvlc_media_player_get_length(libvlc_media_player_t* mp) {
  std::lock_guard guard(mp->mutex);
  // Outside Playing and Paused the length is unknown and given as 0.
  return mp->state == libvlc_Playing || mp->state == libvlc_Paused ? kLengthMs : 0;
}

int libvlc_media_player_set_rate(libvlc_media_player_t*, float rate) {
  record("rate %.2f", rate);
  return 0;
}

void libvlc_video_set_crop_geometry(libvlc_media_player_t*, const char* geometry) {
  record("crop %s", geometry ? geometry : "(none)");
}

int libvlc_audio_set_volume(libvlc_media_player_t* mp, int volume) {
  std::lock_guard guard(mp->mutex);
  mp->volume = volume;
  return 0;
}

int libvlc_audio_get_volume(libvlc_media_player_t* mp) {
  std::lock_guard guard(mp->mutex);
  return mp->volume;
}

int libvlc_video_get_track_count(libvlc_media_player_t*) { return 1; }
int libvlc_video_get_track(libvlc_media_player_t*) { return 0; }

int libvlc_video_get_size(libvlc_media_player_t*, unsigned, unsigned* width, unsigned* height) {
  *width = 1280;
  *height = 720;
  return 0;
}

// Gives a newly allocated array of three tracks, which the caller hands back to
// libvlc_media_tracks_release with the returned count. calloc leaves the fields not set here null
// or zero, so freeing an absent language is harmless.
unsigned libvlc_media_tracks_get(libvlc_media_t*, libvlc_media_track_t*** tracks) {
  auto** list = static_cast<libvlc_media_track_t**>(std::calloc(3, sizeof(libvlc_media_track_t*)));
  for (int i = 0; i < 3; ++i) list[i] = static_cast<libvlc_media_track_t*>(std::calloc(1, sizeof(libvlc_media_track_t)));
  list[0]->i_id = 0;
  list[0]->i_type = libvlc_track_video;
  // The first letter is in the lowest byte: 0x68 is "h", 0x34 is "4".
  list[0]->i_codec = 0x34363268;  // "h264"
  list[0]->video = static_cast<libvlc_video_track_t*>(std::calloc(1, sizeof(libvlc_video_track_t)));
  list[0]->video->i_width = 1280;
  list[0]->video->i_height = 720;
  list[0]->video->i_sar_num = 1;
  list[0]->video->i_sar_den = 1;
  // A fraction: 25 / 1 is 25 frames per second.
  list[0]->video->i_frame_rate_num = 25;
  list[0]->video->i_frame_rate_den = 1;
  list[1]->i_id = 1;
  list[1]->i_type = libvlc_track_audio;
  list[1]->psz_language = copy("fre");
  list[1]->audio = static_cast<libvlc_audio_track_t*>(std::calloc(1, sizeof(libvlc_audio_track_t)));
  list[1]->audio->i_channels = 2;
  list[1]->audio->i_rate = 48000;
  list[2]->i_id = 2;
  list[2]->i_type = libvlc_track_text;
  list[2]->psz_language = copy("eng");
  list[2]->subtitle = static_cast<libvlc_subtitle_track_t*>(std::calloc(1, sizeof(libvlc_subtitle_track_t)));
  *tracks = list;
  return 3;
}

void libvlc_media_tracks_release(libvlc_media_track_t** tracks, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    std::free(tracks[i]->psz_language);
    std::free(tracks[i]->video);  // the union's one pointer
    std::free(tracks[i]);
  }
  std::free(tracks);
}

int libvlc_audio_get_track(libvlc_media_player_t* mp) {
  std::lock_guard guard(mp->mutex);
  return mp->audioTrack;
}

int libvlc_video_get_spu(libvlc_media_player_t* mp) {
  std::lock_guard guard(mp->mutex);
  return mp->spu;
}

libvlc_track_description_t* libvlc_audio_get_track_description(libvlc_media_player_t*) {
  // The entry with id -1 switches the track off; id 1 is the audio track a new player starts with.
  return description({{-1, "Desactiver"}, {1, "Piste 1 - [Francais]"}});
}

libvlc_track_description_t* libvlc_video_get_spu_description(libvlc_media_player_t*) {
  return description({{-1, "Desactiver"}, {2, "Piste 1 - [Anglais]"}});
}

void libvlc_track_description_list_release(libvlc_track_description_t* list) {
  while (list) {
    // Read before the item is freed, since the link lives inside it.
    libvlc_track_description_t* next = list->p_next;
    std::free(list->psz_name);
    std::free(list);
    list = next;
  }
}

// Takes any id without checking it against the list. The event is raised on the caller's thread,
// before this returns and after the lock is released.
int libvlc_audio_set_track(libvlc_media_player_t* mp, int id) {
  {
    std::lock_guard guard(mp->mutex);
    mp->audioTrack = id;
  }
  record("audio track %d", id);
  raiseTrack(mp, libvlc_MediaPlayerESSelected, libvlc_track_audio, id);
  return 0;
}

int libvlc_video_set_spu(libvlc_media_player_t* mp, int id) {
  {
    std::lock_guard guard(mp->mutex);
    mp->spu = id;
  }
  record("spu %d", id);
  raiseTrack(mp, libvlc_MediaPlayerESSelected, libvlc_track_text, id);
  return 0;
}

int libvlc_media_player_add_slave(libvlc_media_player_t*, libvlc_media_slave_type_t type, const char* uri, bool select) {
  record("slave %d %s select=%d", static_cast<int>(type), uri, select ? 1 : 0);
  return 0;
}

int libvlc_media_get_stats(libvlc_media_t*, libvlc_media_stats_t* stats) {
  *stats = {};
  // Fixed figures that agree with each other: 250 decoded pictures are 248 displayed and 2 lost.
  // They do not grow from one call to the next.
  stats->i_read_bytes = 1000000;
  stats->f_input_bitrate = 0.5F;
  stats->i_demux_read_bytes = 990000;
  stats->i_decoded_video = 250;
  stats->i_decoded_audio = 400;
  stats->i_displayed_pictures = 248;
  stats->i_lost_pictures = 2;
  // Unlike most of the functions here, this one reports success with 1, as libVLC does.
  return 1;
}

}  // extern "C"
