// What the page's text becomes on the desktop's session bus: the media controls (MPRIS) fed
// through the real bridge, and the notice of a finished download as a notification service
// receives it. A private bus daemon for the whole program; the stand-in notification service
// runs in the test's own main loop.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/linux/download_notice_linux.h"
#include "platform/linux/mpris_linux.h"
#include "shell/media_session.h"
#include "support/wait.h"
#include "web/bridge.h"
#include "app/component_bridge.h"

namespace ixo::gtkhost {
namespace {

// dbus-daemon on a socket of its own; its address is the program's session bus.
class PrivateBus {
 public:
  // The daemon prints its address on standard output, and reading up to the newline also waits
  // until it has one to give. With --nofork the process started is the daemon itself. If it cannot
  // be started, the address stays empty and pid_ stays 0.
  PrivateBus() {
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                  nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << "dbus-daemon: " << error->message;
      g_error_free(error);
      return;
    }
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') address_ += c;
    close(out);
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);  // the shell's notices go there
  }
  ~PrivateBus() {
    // A pid of 0 would make kill signal this program's whole process group.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Every call opens a separate connection, so two callers are two distinct peers on the bus. The
  // result is null on failure; otherwise the caller owns it and must release it.
  GDBusConnection* connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

 private:
  GPid pid_ = 0;
  std::string address_;
};

// Started on first use and shared until the program exits, so names and objects left on the bus by
// one test would be visible to the next.
PrivateBus& bus() {
  static PrivateBus daemon;
  return daemon;
}

// Waits for condition while the main loop runs (the exported objects answer from it).
bool pumpUntil(const std::function<bool()>& condition) {
  return test::waitUntil([&] {
    // Handles everything already pending without blocking, then lets the condition be tested.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return condition();
  });
}

// The call is asynchronous because the object that answers may live in this same thread's main
// loop; a blocking call would keep it from ever replying. Returns a reference the caller must
// release, or null when the call failed.
GVariant* callAndWait(GDBusConnection* connection, const char* name, const char* path, const char* interfaceName,
                      const char* method, GVariant* parameters) {
  struct Reply {
    GVariant* value = nullptr;
    bool done = false;
  } reply;
  g_dbus_connection_call(
      connection, name, path, interfaceName, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        // An error gives a null value, but done is set either way, so a failed call ends the wait
        // too.
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        r->done = true;
      },
      &reply);
  EXPECT_TRUE(pumpUntil([&] { return reply.done; }));
  return reply.value;
}

// The bridge needs a window to be built, but the message sent here concerns only the media
// session, so every action is empty.
class NoWindow final : public BridgeWindow {
 public:
  void setVideoActive(bool) override {}
  void applyVideoRect(double, double, double, double) override {}
  void toggleFullscreenByUser() override {}
  void requestClose() override {}
  void sendGeom() override {}
};

// Every byte as %XX, as a page may send it (the page script's encoding never writes an encoded
// surrogate; a page posting its own message can).
std::string percentEncoded(const std::string& bytes) {
  std::string out;
  char hex[4];
  for (const char c : bytes) {
    // The cast keeps a byte above 0x7F from being sign-extended. 0xC3 gives "%C3"; as a negative
    // char it would print as FFFFFFC3 and be cut to "%FF" by the four-byte buffer.
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// Follows text along its full path: an encoded bridge message, the media session, the exported
// player object, then a property read by a second connection acting as the desktop. Comparing at
// that far end covers decoding and cleaning together.
TEST(DesktopBus, MediaControlsShowThePagesTextCleanAndWhole) {
  GDBusConnection* service = bus().connect();
  GDBusConnection* desktop = bus().connect();
  ASSERT_NE(service, nullptr);
  ASSERT_NE(desktop, nullptr);
  MediaSession session;
  MprisHooks hooks;
  // The address is passed through unchanged, so the art read back differs from the page's only by
  // the cleaning.
  hooks.artAddress = [](const std::string& address) { return address; };
  auto mpris = std::make_unique<Mpris>(service, session, std::move(hooks));
  NoWindow window;
  BridgeComponents components;
  components.media = &session;
  components.playerReady = true;  // "nowPlaying" is a player command; it reaches only the session
  ComponentBridge bridge(std::move(components), window);
  const char* kName = "org.mpris.MediaPlayer2.ixotv";
  // Owning a bus name completes asynchronously. Until the bus confirms an owner, a property read
  // would fail for want of a receiver.
  ASSERT_TRUE(pumpUntil([&] {
    GVariant* owned = callAndWait(desktop, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", kName));
    gboolean yes = FALSE;
    if (owned != nullptr) {
      g_variant_get(owned, "(b)", &yes);
      g_variant_unref(owned);
    }
    return yes != FALSE;
  }));

  // Each character takes two bytes, so a limit counted in bytes would give a different result from
  // one counted in characters. The expected title keeps one character less than the limit, two
  // bytes each, and the ellipsis fills the last place.
  std::string longTitle;
  for (int i = 0; i < 100000; ++i) longTitle += "\xC3\xA9";  // é
  // A run of control characters becomes one space: the five before "[0m" leave one, and 0x7F with
  // the two-byte controls U+0085 and U+009B leave another. An encoded surrogate becomes one
  // replacement character, and a high and low one in sequence stay two rather than joining. Text
  // holding a NUL is given with its length, 12 and 8 bytes, because a plain literal would end at
  // the NUL. The 5000-character art address is expected to vanish, not to be shortened.
  const struct {
    const char* what;
    std::string title, subtitle, art;
    std::string shownTitle, shownSubtitle, shownArt;
  } cases[] = {
      {"controls", "Film\x01\t\n\r\x1b[0m\x7f\xc2\x85\xc2\x9b" "Fin", "Groupe\n2", "http://h/logo\n.png",
       "Film [0m Fin", "Groupe 2", "http://h/logo .png"},
      {"NUL", std::string("Avant\0Apr\xC3\xA8s", 12), std::string("S\xC3\xA9rie\0" "2", 8), "",
       "Avant Apr\xC3\xA8s", "S\xC3\xA9rie 2", ""},
      {"lone surrogates", "A\xED\xA0\x80" "B\xED\xB0\x80" "C", "\xED\xA0\xBD\xED\xB8\x80", "",
       "A\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},
      {"not UTF-8", "\xE9t\xE9", "ok", "", "\xEF\xBF\xBDt\xEF\xBF\xBD", "ok", ""},
      {"100,000 characters", longTitle, "x", std::string(5000, 'a'),
       longTitle.substr(0, 2 * (kDesktopTextMaxChars - 1)) + "\xE2\x80\xA6", "x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Encoding every byte keeps a separator, NUL or newline inside the text from disturbing the
    // message's own fields.
    const std::string message = "nowPlaying|" + percentEncoded(c.title) + "|" + percentEncoded(c.subtitle) + "|" +
                                percentEncoded(c.art) + "|1|0";
    ASSERT_EQ(dispatchBridgeMessage({"ixo://app.ixotv.invalid/index.html", message}, "ixo://app.ixotv.invalid/",
                                    bridge),
              BridgeOutcome::Dispatched);
    // Get wraps its answer: the reply is a tuple holding a variant, which in turn holds the
    // dictionary. Both layers are opened below and each reference is released separately.
    GVariant* reply = callAndWait(desktop, kName, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", "Metadata"));
    ASSERT_NE(reply, nullptr);
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    GVariant* metadata = g_variant_get_variant(boxed);
    const char* title = nullptr;
    const char** artists = nullptr;
    const char* art = nullptr;
    // "&s" borrows the text from the dictionary, so metadata must stay alive until the comparisons
    // are done.
    EXPECT_TRUE(g_variant_lookup(metadata, "xesam:title", "&s", &title));
    // This format allocates the array but borrows its strings, which is why g_free releases the
    // array alone.
    EXPECT_TRUE(g_variant_lookup(metadata, "xesam:artist", "^a&s", &artists));
    // Absent art is a valid result, unlike an absent title or artist, so the lookup's answer is
    // kept and compared as an empty string.
    const bool hasArt = g_variant_lookup(metadata, "mpris:artUrl", "&s", &art);
    EXPECT_EQ(title != nullptr ? std::string(title) : "(none)", c.shownTitle);
    EXPECT_EQ(artists != nullptr && artists[0] != nullptr ? std::string(artists[0]) : "(none)", c.shownSubtitle);
    EXPECT_EQ(hasArt ? std::string(art) : "", c.shownArt);
    g_free(artists);
    g_variant_unref(metadata);
    g_variant_unref(boxed);
    g_variant_unref(reply);
  }
  // The player was built on the service connection, so it goes before that connection is released.
  mpris.reset();
  g_object_unref(desktop);
  g_object_unref(service);
}

// The desktop notification service, as a stand-in: records each notice's summary and body and
// says whether it reads markup in a body.
class StandInNotifications {
 public:
  // The object is exported before the name is requested, so once named is true a caller finds the
  // methods in place. The callbacks hold a raw pointer to this instance, which must therefore stay
  // at one address while registered.
  explicit StandInNotifications(GDBusConnection* connection) : connection_(connection) {
    static const char* kXml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
        "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u'/></method>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // The two empty entries are the property getter and setter; the interface declares no
    // properties.
    static const GDBusInterfaceVTable kVTable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
           GDBusMethodInvocation* call, gpointer self) { static_cast<StandInNotifications*>(self)->on(method, args, call); },
        nullptr, nullptr, {nullptr}};
    object_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node_->interfaces[0],
                                                &kVTable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          [](GDBusConnection*, const char*, gpointer self) {
                                            static_cast<StandInNotifications*>(self)->named = true;
                                          },
                                          nullptr, this, nullptr);
  }
  ~StandInNotifications() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_node_info_unref(node_);
  }

  bool markup = false;
  bool named = false;
  std::vector<std::pair<std::string, std::string>> notices;  // summary, body

 private:
  // Runs from the main loop, on the thread that also reads notices, so no lock is needed. Every
  // branch answers, because a caller left without a reply would wait until its time limit.
  void on(const char* method, GVariant* args, GDBusMethodInvocation* call) {
    const std::string m = method;
    if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
    } else if (m == "GetCapabilities") {
      const char* withMarkup[] = {"body", "body-markup", nullptr};
      const char* plain[] = {"body", nullptr};
      // The format copies the strings, so the local arrays may end with the branch. markup is read
      // at each request, which lets the test change it between notices.
      g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", markup ? withMarkup : plain));
    } else if (m == "Notify") {
      const char* summary = nullptr;
      const char* body = nullptr;
      // Arguments 0 to 2 come before the summary; the body follows it at index 4. Both are
      // borrowed from the call and are copied into notices before the reply is sent.
      g_variant_get_child(args, 3, "&s", &summary);
      g_variant_get_child(args, 4, "&s", &body);
      notices.emplace_back(summary, body);
      g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1U));
    } else {
      // Reached by CloseNotification, which declares no output, so the reply is empty.
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  GDBusConnection* connection_;
  GDBusNodeInfo* node_ = nullptr;
  unsigned object_ = 0;
  unsigned owner_ = 0;
};

TEST(DesktopBus, ADownloadTitleReachesTheNotificationServiceAsItIs) {
  GDBusConnection* connection = bus().connect();
  ASSERT_NE(connection, nullptr);
  StandInNotifications service(connection);
  // A notice sent before the name is owned would have no receiver on this bus.
  ASSERT_TRUE(pumpUntil([&] { return service.named; }));
  DesktopDownloadNotifier notifier([] { return false; });
  // Mixes markup characters with an invalid byte and a newline. In both cases 0xFF becomes one
  // replacement character and the newline a space; only the form of "&", "<" and ">" depends on
  // the service.
  const std::string text = "\xC2\xAB Film & <b>gras</b> \xFF\n2 \xC2\xBB se regarde maintenant sans connexion.";
  const struct {
    bool markup;
    std::string body;
  } cases[] = {
      // A service that shows the body as it is receives it so; one that reads markup receives
      // the entities that show as the same characters.
      {false, "\xC2\xAB Film & <b>gras</b> \xEF\xBF\xBD 2 \xC2\xBB se regarde maintenant sans connexion."},
      {true, "\xC2\xAB Film &amp; &lt;b&gt;gras&lt;/b&gt; \xEF\xBF\xBD 2 \xC2\xBB se regarde maintenant sans connexion."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup ? "body-markup" : "plain body");
    service.markup = c.markup;
    // Without this, the wait below would be satisfied at once by the previous case's notice.
    service.notices.clear();
    notifier.showNotice("T\xC3\xA9l\xC3\xA9" "chargement termin\xC3\xA9", text);
    ASSERT_TRUE(pumpUntil([&] { return !service.notices.empty(); }));
    EXPECT_EQ(service.notices[0].first, "T\xC3\xA9l\xC3\xA9" "chargement termin\xC3\xA9");
    EXPECT_EQ(service.notices[0].second, c.body);
  }
  g_object_unref(connection);
}

}  // namespace
}  // namespace ixo::gtkhost
