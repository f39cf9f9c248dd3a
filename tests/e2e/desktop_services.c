/* Stand-in desktop services for the end-to-end tests, on the session bus given in
   DBUS_SESSION_BUS_ADDRESS: the notification service (org.freedesktop.Notifications) and the
   screen saver (org.freedesktop.ScreenSaver). Every call that matters is appended to the file
   named on the command line: "notify\t<summary>\t<body>", "inhibit\t<application>",
   "uninhibit\t<cookie>". An optional second argument delays each answer to Notify by that many
   milliseconds (a slow notification service). */
#include <gio/gio.h>
#include <stdio.h>

/* GDBus checks an incoming call's arguments against these signatures before on_call runs, so
   on_call can read them by index without testing their types. The order of the two interfaces
   matters: main takes interfaces[0] for notifications and interfaces[1] for the screen saver. */
static const char* kInterface =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
    "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s'/><arg type='s'/><arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u'/></method>"
    "</interface></node>";

static const char* record_path;

/* Opens and closes the file for each line, so the text is out of the stdio buffer before the call
   is answered. If the file cannot be opened, the line is dropped and the caller still gets its
   answer. */
static void record(const char* line) {
  FILE* f = fopen(record_path, "a");
  if (f) {
    fputs(line, f);
    fclose(f);
  }
}

static guint notify_delay_ms;

/* Runs directly from on_call or later as a timer callback. Returning the value gives up the
   invocation, so the timer must fire once: G_SOURCE_REMOVE prevents a second answer to the same
   call. */
static gboolean answer_notify(gpointer call) {
  g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
  return G_SOURCE_REMOVE;
}

/* Serves both interfaces and picks the branch by method name alone, which works because no name
   occurs in both. A branch must answer its call exactly once. */
static void on_call(GDBusConnection* bus, const char* sender, const char* path, const char* iface,
                    const char* method, GVariant* args, GDBusMethodInvocation* call, gpointer data) {
  (void)bus; (void)sender; (void)path; (void)iface; (void)data;
  if (g_str_equal(method, "GetServerInformation")) {
    g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "e2e", "e2e", "1", "1.2"));
  } else if (g_str_equal(method, "GetCapabilities")) {
    const char* caps[] = {"body", NULL};
    g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
  } else if (g_str_equal(method, "Notify")) {
    const char *summary = NULL, *body = NULL;
    /* "&s" borrows the string from args, so nothing is freed here. */
    g_variant_get_child(args, 3, "&s", &summary);
    g_variant_get_child(args, 4, "&s", &body);
    char* line = g_strdup_printf("notify\t%s\t%s\n", summary, body);
    record(line);
    g_free(line);
    /* The line is already recorded at this point: the delay holds back just the answer, and the
       main loop goes on serving other calls. */
    if (notify_delay_ms > 0) {
      g_timeout_add(notify_delay_ms, answer_notify, call);  /* a slow notification service */
    } else {
      answer_notify(call);
    }
  } else if (g_str_equal(method, "Inhibit")) {
    const char* application = NULL;
    g_variant_get_child(args, 0, "&s", &application);
    char* line = g_strdup_printf("inhibit\t%s\n", application);
    record(line);
    g_free(line);
    /* The cookie is fixed, so a client that releases it is recorded as "uninhibit\t42". */
    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 42u));
  } else if (g_str_equal(method, "UnInhibit")) {
    guint32 cookie = 0;
    g_variant_get_child(args, 0, "u", &cookie);
    char* line = g_strdup_printf("uninhibit\t%u\n", cookie);
    record(line);
    g_free(line);
    g_dbus_method_invocation_return_value(call, NULL);
  } else {
    /* CloseNotification ends here: answered, but not recorded. */
    g_dbus_method_invocation_return_value(call, NULL);
  }
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  record_path = argv[1];
  if (argc == 3) notify_delay_ms = (guint)g_ascii_strtoull(argv[2], NULL, 10);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!bus) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  /* The objects are registered before the names are requested, so a client that finds a name on
     the bus can already call it. */
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                    &vtable, NULL, NULL, NULL);
  g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", info->interfaces[1],
                                    &vtable, NULL, NULL, NULL);
  const char* names[] = {"org.freedesktop.Notifications", "org.freedesktop.ScreenSaver"};
  for (int i = 0; i < 2; ++i) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", names[i], 4u), NULL, G_DBUS_CALL_FLAGS_NONE, -1, NULL, NULL);
    if (!reply) return 1;
    g_variant_unref(reply);
  }
  printf("ready\n");
  /* A piped stdout is fully buffered: without the flush, a parent process would wait for a "ready"
     still held in the buffer. */
  fflush(stdout);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
