// The page: one WebKitWebView over the video surface, showing the UI from the application
// origin "ixo://<host>/" (a custom scheme answered by the UI file server and the page relay),
// with the page script and the bridge injected, the page policies in force, and the HTTP cache
// emptied when a new UI build is installed. UI thread only.
#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/shell_constants.h"
#include "common/ui_queue.h"
#include "platform/linux/main_window.h"
#include "platform/linux/gobject_ref.h"
#include "platform/linux/navigation_intent.h"

namespace ixo {
class BridgeTarget;
class WebRelay;
}  // namespace ixo

namespace ixo::gtkhost {

inline constexpr const char* kAppScheme = "ixo";

struct WebHostSetup {
  std::filesystem::path webDir;
  std::filesystem::path dataDir;
  bool debugMode = false;       // developer tools and context menu
  bool remoteInspector = false; // the page may be inspected from the inspector server
  std::string pageScript;       // placeholders already replaced
  std::string playlist;         // given to the start page as "?playlist=" when not empty
  BridgeTarget* bridge = nullptr;
  MainWindow* window = nullptr;
  WebRelay* pageRelay = nullptr;
};

// "ixo://app.ixotv.invalid/"
std::string appOriginPrefix();

class WebHost final : public PageHost {
 public:
  explicit WebHost(WebHostSetup setup);
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  GtkWidget* widget() const override { return GTK_WIDGET(view_); }
  bool exists() const { return view_ != nullptr; }

  // The start page (web/start_page.h): the HTTP cache emptied for a new UI build, then
  // index.html loaded and the focus moved into the page.
  void start();
  // One page event (the JSON envelope) to the page's "message" listeners.
  void postJson(const std::string& json) override;
  void focus() override;
  // Closes the page (the window is closing).
  void close() override;

 private:
  struct Callbacks;
  void configure();
  bool navigateToStart();  // false when the page is closed
  void handleSchemeRequest(WebKitURISchemeRequest* request);
  void handleBridgeMessage(WebKitJavascriptResult* result);
  void handleNavigationIntent(WebKitJavascriptResult* result);
  // Whether the host script announced this navigation: then it is the main document's.
  bool announcedMainNavigation(WebKitNavigationAction* action);
  bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool isRelayAddress(const std::string& uri) const;
  void onMainLoadFailed(const char* uri);

  WebHostSetup setup_;
  std::string originPrefix_;
  GRef<WebKitWebsiteDataManager> dataManager_;
  GRef<WebKitWebContext> context_;
  GRef<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;  // destroyed by close()
  UiQueue ui_;  // answers that come back later (relay, cache); closed with the page
  NavigationIntents intents_;
};

}  // namespace ixo::gtkhost
