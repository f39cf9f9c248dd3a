#include "platform/linux/web_host.h"


#include "common/log.h"
#include "common/text.h"
#include "platform/linux/host_scripts.h"
#include "platform/linux/main_window.h"
#include "platform/linux/open_external_linux.h"
#include "platform/linux/scheme_response.h"
#include "platform/linux/ui_thread.h"
#include "relay/ui_file_server.h"
#include "relay/web_relay.h"
#include "web/bridge.h"
#include "web/page_policy.h"
#include "web/start_page.h"

namespace ixo::gtkhost {

std::string appOriginPrefix() { return std::string(kAppScheme) + "://" + kAppHost + "/"; }

// GObject signal trampolines.
struct WebHost::Callbacks {
  static void scheme(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WebHost*>(self)->handleSchemeRequest(request);
  }
  static void bridge(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    static_cast<WebHost*>(self)->handleBridgeMessage(result);
  }
  static void navigationIntent(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    static_cast<WebHost*>(self)->handleNavigationIntent(result);
  }
  static gboolean policy(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer self) {
    return static_cast<WebHost*>(self)->decidePolicy(decision, type) ? TRUE : FALSE;
  }
  // Element fullscreen becomes the window's fullscreen; returning FALSE lets the element go
  // fullscreen inside the page.
  static gboolean enterFullscreen(WebKitWebView*, gpointer self) {
    auto* host = static_cast<WebHost*>(self);
    if (host->setup_.window != nullptr) host->setup_.window->setFullscreen(true);
    return FALSE;
  }
  static gboolean leaveFullscreen(WebKitWebView*, gpointer self) {
    auto* host = static_cast<WebHost*>(self);
    if (host->setup_.window != nullptr) host->setup_.window->setFullscreen(false);
    return FALSE;
  }
  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                              gpointer self) {
    return static_cast<WebHost*>(self)->setup_.debugMode ? FALSE : TRUE;
  }
  // No built-in error page: the page stays as it is. A main document stopped on its way out
  // of the application ends here too, and goes to the system.
  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
    static_cast<WebHost*>(self)->onMainLoadFailed(uri);
    return TRUE;
  }
  // The browser never downloads anything itself (the page downloads through the bridge).
  static void downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
    logMessage("navigateur : telechargement refuse (la page telecharge par le pont)");  // no address: it may carry a login
  }
  // window.open comes here without a new-window policy decision: the same rule, and never a
  // new view.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && openNewWindowOutside(uri)) openExternal(uri);
    return nullptr;
  }
};

WebHost::WebHost(WebHostSetup setup)
    : setup_(std::move(setup)), originPrefix_(appOriginPrefix()), ui_(openUiQueue()) {
  // The browser profile (storage, cookies, cache) lives in the data folder.
  const std::filesystem::path profile = setup_.dataDir / "WebKitGTK";
  const std::string dataDir = profile.string();
  const std::string cacheDir = (profile / "cache").string();
  dataManager_ = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr));
  context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(dataManager_.get()));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(dataManager_.get()),
      (profile / "cookies.sqlite").string().c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  const char* languages[] = {"fr-FR", nullptr};
  webkit_web_context_set_preferred_languages(context_.get(), languages);
  webkit_web_context_register_uri_scheme(context_.get(), kAppScheme, Callbacks::scheme, this, nullptr);
  // A secure origin like the https one of the Windows shell. Not "local": that would break
  // same-origin fetch.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(Callbacks::downloadStarted), this);

  content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content_.get(), "website-policies",
                                       policies, nullptr));
  g_object_unref(policies);
  g_object_ref_sink(view_);
  configure();
}

WebHost::~WebHost() {
  close();
  g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void WebHost::configure() {
  // Transparent, so the video surface below shows through the page.
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &transparent);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, setup_.debugMode || setup_.remoteInspector);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, setup_.debugMode);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Every window.open, with or without a click, reaches the new-window policy (which opens
  // http(s) and mail addresses outside and never makes a window); blocked here, a script's
  // window.open would just be lost.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

  // Scripts, in this order, at document start of the application's top document: the
  // chrome.webview adapter, the page script, and the relay in its isolated world.
  const std::string allow = originPrefix_ + "*";
  const char* allowList[] = {allow.c_str(), nullptr};
  auto addScript = [&](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               allowList, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);
  };
  addScript(webviewAdapterScript(kAppScheme, kAppHost), nullptr);
  addScript(setup_.pageScript, nullptr);
  addScript(bridgeRelayScript(kAppScheme, kAppHost), kBridgeWorld);
  addScript(navigationIntentScript(kAppScheme, kAppHost), kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kBridgeHandler,
                                                                      kBridgeWorld);
  const std::string signal = std::string("script-message-received::") + kBridgeHandler;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(Callbacks::bridge), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kNavigationHandler,
                                                                      kBridgeWorld);
  const std::string intentSignal = std::string("script-message-received::") + kNavigationHandler;
  g_signal_connect(content_.get(), intentSignal.c_str(), G_CALLBACK(Callbacks::navigationIntent), this);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::policy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Callbacks::loadFailed), this);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(Callbacks::enterFullscreen), this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(Callbacks::leaveFullscreen), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Callbacks::contextMenu), this);
  g_signal_connect(view_, "create", G_CALLBACK(Callbacks::create), this);
}

void WebHost::start() {
  StartPageSteps steps;
  steps.emptyCache = [this](std::function<void()> done) {
    struct Pending {
      UiQueue ui;
      std::function<void()> done;
    };
    webkit_website_data_manager_clear(
        dataManager_.get(),
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_DOM_CACHE),
        0, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          // The page loads whatever the outcome.
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
          if (pending->ui.isOpen()) pending->done();  // only while the page is open
        },
        new Pending{ui_, std::move(done)});
  };
  steps.navigate = [this] { return navigateToStart(); };
  openStartPage(setup_.webDir, setup_.dataDir, std::move(steps));
}

bool WebHost::navigateToStart() {
  if (view_ == nullptr) return false;
  std::string start = originPrefix_ + "index.html";
  if (!setup_.playlist.empty()) {
    gchar* encoded = g_uri_escape_string(setup_.playlist.c_str(), nullptr, FALSE);
    start += std::string("?playlist=") + encoded;
    g_free(encoded);
  }
  webkit_web_view_load_uri(view_, start.c_str());
  focus();
  return true;
}

void WebHost::postJson(const std::string& json) {
  if (view_ == nullptr) return;
  gchar* text = g_utf8_make_valid(json.c_str(), static_cast<gssize>(json.size()));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "json", "s", text);
  g_free(text);
  webkit_web_view_call_async_javascript_function(view_, deliverEventFunctionBody().data(), -1,
                                                 g_variant_dict_end(&arguments), kBridgeWorld,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void WebHost::focus() {
  if (view_ != nullptr) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebHost::close() {
  ui_.close();  // answers that arrive later find no page
  if (view_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  webkit_web_view_try_close(view_);
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  view_ = nullptr;
}

void WebHost::handleSchemeRequest(WebKitURISchemeRequest* request) {
  const UiRouting routing = routeUiRequest(webkit_uri_scheme_request_get_uri(request), originPrefix_);
  if (routing.route == UiRoute::UiFile) {
    UiFileAnswer answer = serveUiFile(setup_.webDir, routing.path);
    finishSchemeRequest(request, answer.status, answer.reason, answer.headers, std::move(answer.body));
    return;
  }
  if (routing.route == UiRoute::NotOurs || setup_.pageRelay == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The page relay answers later from a worker; the answer is finished on the main loop,
  // like a deferral completed by the window procedure.
  g_object_ref(request);  // handed to the answer's task, which the main loop frees
  auto immediate = setup_.pageRelay->handleRequest(
      relayRequestFrom(request), [request, ui = ui_](RelayResponse response) {
        ui.post([held = GRef<WebKitURISchemeRequest>::adopt(request), response = std::move(response)]() mutable {
          finishSchemeRequest(held.get(), response.status, response.reason, response.headers,
                              std::move(response.body));
        });
      });
  if (immediate) {
    finishSchemeRequest(request, immediate->status, immediate->reason, immediate->headers,
                        std::move(immediate->body));
    g_object_unref(request);
  }
}

void WebHost::handleBridgeMessage(WebKitJavascriptResult* result) {
  if (setup_.bridge == nullptr) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  JSCValue* source = jsc_value_object_get_property(value, "source");
  JSCValue* text = jsc_value_object_get_property(value, "text");
  if (jsc_value_is_string(source) && jsc_value_is_string(text)) {
    gchar* sourceText = jsc_value_to_string(source);
    gchar* messageText = jsc_value_to_string(text);
    dispatchBridgeMessage({sourceText, messageText}, originPrefix_, *setup_.bridge);
    g_free(sourceText);
    g_free(messageText);
  }
  g_object_unref(source);
  g_object_unref(text);
}

namespace {

std::string stringProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

}  // namespace

// Only the isolated world of the application's top document reaches this handler.
void WebHost::handleNavigationIntent(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  const std::string kind = stringProperty(value, "kind");
  std::string url = stringProperty(value, "url");
  if (kind == "withdrawn") {
    intents_.withdraw(url);
  } else if (kind == "link" || kind == "form") {
    intents_.announce({kind == "link" ? NavigationKind::Link : NavigationKind::Form, std::move(url),
                       stringProperty(value, "method")});
  }
}

// A relayed answer is data for the page, never a document: a frame showing one would belong
// to the application's origin, so a foreign frame could move itself there and reach the bridge.
bool WebHost::isRelayAddress(const std::string& uri) const {
  return routeUiRequest(uri, originPrefix_).route == UiRoute::PageRelay;
}

// The main document stays on the application. WebKitGTK does not say whether a navigation
// is for the main document or a frame: a link click or form submission of the main document
// that its host script announced is refused here, before its request is sent, and handed to
// the system. Any other http(s) navigation is let through here and, when it is the main
// document's, stopped at its response (frames stay free) and handed to the system when that
// load fails; every other refused address, and the page relay, is stopped here for every frame.
bool WebHost::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (openNewWindowOutside(uri)) openExternal(uri);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (isRelayAddress(uri)) {
      webkit_policy_decision_ignore(decision);
      return true;
    }
    const NavigationDecision verdict = decideNavigation(uri, originPrefix_);
    if (verdict == NavigationDecision::Allow) return false;
    // An http(s) address may be a frame's: only an announced one is known to be the main document's.
    const bool web = startsWith(uri, "http://") || startsWith(uri, "https://");
    if (web && !announcedMainNavigation(action)) return false;
    if (verdict == NavigationDecision::CancelAndOpenOutside) openExternal(uri);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const bool mainDocument = webkit_response_policy_decision_is_main_frame_main_resource(response);
  const std::string uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!webkit_response_policy_decision_is_mime_type_supported(response) || isRelayAddress(uri) ||
      (mainDocument && decideNavigation(uri, originPrefix_) != NavigationDecision::Allow)) {
    // Never a download, never a relayed document, never a foreign main document.
    webkit_policy_decision_ignore(decision);
    return true;
  }
  return false;
}

bool WebHost::announcedMainNavigation(WebKitNavigationAction* action) {
  NavigationKind kind = NavigationKind::Link;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: kind = NavigationKind::Link; break;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: kind = NavigationKind::Form; break;
    default: return false;
  }
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* method = webkit_uri_request_get_http_method(request);
  return intents_.claim(kind, webkit_uri_request_get_uri(request), method != nullptr ? method : "GET");
}

void WebHost::onMainLoadFailed(const char* uri) {
  if (uri == nullptr) return;
  if (decideNavigation(uri, originPrefix_) == NavigationDecision::CancelAndOpenOutside) {
    openExternal(uri);
  }
}

}  // namespace ixo::gtkhost
