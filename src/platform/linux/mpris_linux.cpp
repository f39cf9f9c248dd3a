#include "platform/linux/mpris_linux.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "common/shell_constants.h"

namespace ixo::gtkhost {
namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBusName = "org.mpris.MediaPlayer2.ixotv";
constexpr const char* kDesktopEntry = "ixotv";  // data/ixotv.desktop

// Rate and volume are not the desktop's to change: read-only, at their normal values.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

const char* statusName(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::Playing: return "Playing";
    case PlaybackStatus::Paused: return "Paused";
    case PlaybackStatus::Stopped: break;
  }
  return "Stopped";
}

GVariant* noStrings() { return g_variant_new_strv(nullptr, 0); }

void onMethodCall(GDBusConnection*, const char*, const char*, const char* interfaceName, const char* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<Mpris*>(self)->call(interfaceName, method, parameters, invocation);
}

GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char* interfaceName, const char* name,
                        GError** error, gpointer self) {
  GVariant* value = static_cast<const Mpris*>(self)->property(interfaceName, name);
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  }
  return value;
}

const GDBusInterfaceVTable kVTable = {onMethodCall, onGetProperty, nullptr, {nullptr}};

}  // namespace

Mpris::Mpris(GDBusConnection* bus, MediaSession& session, MprisHooks hooks)
    : bus_(bus), session_(session), hooks_(std::move(hooks)) {
  if (bus_ == nullptr) {
    logMessage("commandes multimedia : pas de bus de session");
    return;
  }
  g_object_ref(bus_);
  session_.setObserver([this](MediaChanges changes) { changed(changes); });
  node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  for (int i = 0; i < 2; ++i) {
    GError* error = nullptr;
    objects_[i] = g_dbus_connection_register_object(bus_, kPath, node_->interfaces[i], &kVTable, this, nullptr, &error);
    if (objects_[i] == 0) {
      logMessage("commandes multimedia : objet refuse (%s)", error != nullptr ? error->message : "?");
      g_clear_error(&error);
    }
  }
  owner_ = g_bus_own_name_on_connection(
      bus_, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char* name, gpointer) { logMessage("commandes multimedia : %s", name); },
      [](GDBusConnection*, const char*, gpointer self) { static_cast<Mpris*>(self)->nameLost(); }, this, nullptr);
}

Mpris::~Mpris() {
  if (bus_ == nullptr) return;
  session_.setObserver(nullptr);
  if (owner_ != 0) g_bus_unown_name(owner_);
  for (unsigned id : objects_) {
    if (id != 0) g_dbus_connection_unregister_object(bus_, id);
  }
  g_dbus_node_info_unref(node_);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);  // the name goes before the program does
  g_object_unref(bus_);
}

// Another copy has the name (or the bus went away): a name of this copy's own, once.
void Mpris::nameLost() {
  if (triedInstanceName_ || g_dbus_connection_is_closed(bus_)) return;
  triedInstanceName_ = true;
  g_bus_unown_name(owner_);
  const std::string name = std::string(kBusName) + ".instance" + std::to_string(getpid());
  owner_ = g_bus_own_name_on_connection(
      bus_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char* acquired, gpointer) { logMessage("commandes multimedia : %s", acquired); },
      [](GDBusConnection*, const char* lost, gpointer) { logMessage("commandes multimedia : nom %s refuse", lost); },
      this, nullptr);
}

GVariant* Mpris::metadata() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  const std::string track = session_.trackId();
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
  const NowPlaying& info = session_.nowPlaying();
  if (!info.title.empty() && g_utf8_validate(info.title.data(), static_cast<gssize>(info.title.size()), nullptr)) {
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(info.title.c_str()));
  }
  if (!info.subtitle.empty() &&
      g_utf8_validate(info.subtitle.data(), static_cast<gssize>(info.subtitle.size()), nullptr)) {
    const char* artists[] = {info.subtitle.c_str(), nullptr};
    g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  }
  if (session_.lengthUs() > 0) {
    g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(session_.lengthUs()));
  }
  if (!info.artAddress.empty() && hooks_.artAddress) {
    const std::string art = hooks_.artAddress(info.artAddress);
    if (!art.empty() && g_utf8_validate(art.data(), static_cast<gssize>(art.size()), nullptr)) {
      g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(art.c_str()));
    }
  }
  return g_variant_builder_end(&builder);
}

GVariant* Mpris::property(const char* interfaceName, const char* name) const {
  const std::string n = name;
  if (g_str_equal(interfaceName, kRootInterface)) {
    if (n == "CanQuit" || n == "CanRaise") return g_variant_new_boolean(TRUE);
    if (n == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (n == "Identity") return g_variant_new_string(kAppTitle);
    if (n == "DesktopEntry") return g_variant_new_string(kDesktopEntry);
    if (n == "SupportedUriSchemes" || n == "SupportedMimeTypes") return noStrings();
    return nullptr;
  }
  if (n == "PlaybackStatus") return g_variant_new_string(statusName(session_.status()));
  if (n == "Rate" || n == "Volume" || n == "MinimumRate" || n == "MaximumRate") return g_variant_new_double(1.0);
  if (n == "Metadata") return metadata();
  if (n == "Position") return g_variant_new_int64(session_.positionUs());
  if (n == "CanGoNext") return g_variant_new_boolean(session_.canGoNext());
  if (n == "CanGoPrevious") return g_variant_new_boolean(session_.canGoPrevious());
  if (n == "CanPlay") return g_variant_new_boolean(session_.canPlay());
  if (n == "CanPause") return g_variant_new_boolean(session_.canPause());
  if (n == "CanSeek") return g_variant_new_boolean(session_.canSeek());
  if (n == "CanControl") return g_variant_new_boolean(TRUE);
  return nullptr;
}

void Mpris::call(const char* interfaceName, const char* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation) {
  const std::string m = method;
  // Answer first: a Quit must not leave the caller waiting on a program that is closing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_str_equal(interfaceName, kRootInterface)) {
    if (m == "Raise" && hooks_.raise) hooks_.raise();
    if (m == "Quit" && hooks_.quit) hooks_.quit();
    return;
  }
  MediaRequest request;
  if (m == "Play") {
    request.command = MediaCommand::Play;
  } else if (m == "Pause") {
    request.command = MediaCommand::Pause;
  } else if (m == "PlayPause") {
    request.command = MediaCommand::PlayPause;
  } else if (m == "Stop") {
    request.command = MediaCommand::Stop;
  } else if (m == "Next") {
    request.command = MediaCommand::Next;
  } else if (m == "Previous") {
    request.command = MediaCommand::Previous;
  } else if (m == "Seek") {
    request.command = MediaCommand::SeekBy;
    g_variant_get(parameters, "(x)", &request.us);
  } else if (m == "SetPosition") {
    request.command = MediaCommand::SetPosition;
    const char* track = nullptr;
    gint64 position = 0;
    g_variant_get(parameters, "(&ox)", &track, &position);
    request.trackId = track;
    request.us = position;
  } else {
    return;  // OpenUri: no address scheme is supported
  }
  if (hooks_.request) hooks_.request(request);
}

void Mpris::changed(MediaChanges changes) {
  if (bus_ == nullptr) return;
  std::vector<const char*> names;
  if (changes & kMediaStatus) names.push_back("PlaybackStatus");
  if (changes & kMediaMetadata) names.push_back("Metadata");
  if (changes & kMediaCapabilities) {
    for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) names.push_back(name);
  }
  if (!names.empty()) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const char* name : names) g_variant_builder_add(&changed, "{sv}", name, property(kPlayerInterface, name));
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
  }
  if (changes & kMediaSeeked) {
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(session_.positionUs())), nullptr);
  }
}

}  // namespace ixo::gtkhost
