// The shell on the desktop's media controls (sound menu, lock screen, headset buttons, media
// keys handled by the desktop): an MPRIS 2 player on the session bus, org.mpris.MediaPlayer2
// and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2, showing the MediaSession.
//
// The bus name is org.mpris.MediaPlayer2.ixotv; when another copy holds it (a test copy beside
// the user's), org.mpris.MediaPlayer2.ixotv.instance<pid>. UI thread only: GDBus calls the
// handlers from the main loop of the thread that made the object.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <string>

#include "shell/media_session.h"

namespace ixo::gtkhost {

struct MprisHooks {
  std::function<void(const MediaRequest&)> request;  // Play, Pause, Next, Seek...
  std::function<void()> raise;                       // bring the window forward
  std::function<void()> quit;                        // close like the window's close button
  // The page's artwork address -> one the desktop can read; empty: no artwork.
  std::function<std::string(const std::string&)> artAddress;
};

class Mpris {
 public:
  // bus: the session bus (not owned); null: nothing is exported. The object observes the
  // session until it is destroyed: PropertiesChanged for the groups that changed, Seeked on a
  // jump.
  Mpris(GDBusConnection* bus, MediaSession& session, MprisHooks hooks);
  ~Mpris();  // stops observing, unexports the objects and releases the name
  Mpris(const Mpris&) = delete;
  Mpris& operator=(const Mpris&) = delete;

  // For the handlers (file-local callbacks).
  GVariant* property(const char* interfaceName, const char* name) const;
  void call(const char* interfaceName, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void nameLost();

 private:
  void changed(MediaChanges changes);
  GVariant* metadata() const;

  GDBusConnection* bus_ = nullptr;
  MediaSession& session_;
  MprisHooks hooks_;
  GDBusNodeInfo* node_ = nullptr;
  unsigned objects_[2] = {0, 0};
  unsigned owner_ = 0;
  bool triedInstanceName_ = false;
};

}  // namespace ixo::gtkhost
