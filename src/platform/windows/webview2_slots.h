// The slot of every WebView2 method the shell calls or implements, in the runtime's vtables
// (IUnknown's three slots included), as the interfaces are published. Checked when the host
// compiles: a placeholder too many or too few in webview2_api.h fails the build, whatever a
// stand-in does. The Wine tests also compare these numbers with the compiler's own vtable
// offsets, which catches a virtual function declared outside the IXO_WV2_* macros.
#pragma once
#include "platform/windows/webview2_api.h"

// X(interface, method, slot)
#define IXO_WV2_PINNED_SLOTS(X) \
  X(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3) \
  X(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 4) \
  X(ICoreWebView2EnvironmentOptions, get_Language, 5) \
  X(ICoreWebView2EnvironmentOptions, put_Language, 6) \
  X(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7) \
  X(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, 8) \
  X(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9) \
  X(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10) \
  X(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3) \
  X(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3) \
  X(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3) \
  X(ICoreWebView2ClearBrowsingDataCompletedHandler, Invoke, 3) \
  X(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3) \
  X(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3) \
  X(ICoreWebView2NavigationStartingEventHandler, Invoke, 3) \
  X(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3) \
  X(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke, 3) \
  X(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3) \
  X(ICoreWebView2DownloadStartingEventHandler, Invoke, 3) \
  X(ICoreWebView2Environment, CreateCoreWebView2Controller, 3) \
  X(ICoreWebView2Environment, CreateWebResourceResponse, 4) \
  X(ICoreWebView2Controller, put_Bounds, 6) \
  X(ICoreWebView2Controller, MoveFocus, 12) \
  X(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19) \
  X(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23) \
  X(ICoreWebView2Controller, Close, 24) \
  X(ICoreWebView2Controller, get_CoreWebView2, 25) \
  X(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27) \
  X(ICoreWebView2, get_Settings, 3) \
  X(ICoreWebView2, Navigate, 5) \
  X(ICoreWebView2, add_NavigationStarting, 7) \
  X(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27) \
  X(ICoreWebView2, PostWebMessageAsJson, 32) \
  X(ICoreWebView2, add_WebMessageReceived, 34) \
  X(ICoreWebView2, add_NewWindowRequested, 44) \
  X(ICoreWebView2, add_ContainsFullScreenElementChanged, 52) \
  X(ICoreWebView2, get_ContainsFullScreenElement, 54) \
  X(ICoreWebView2, add_WebResourceRequested, 55) \
  X(ICoreWebView2, AddWebResourceRequestedFilter, 57) \
  X(ICoreWebView2_4, add_DownloadStarting, 75) \
  X(ICoreWebView2_13, get_Profile, 105) \
  X(ICoreWebView2Profile2, ClearBrowsingData, 10) \
  X(ICoreWebView2Settings, put_IsStatusBarEnabled, 10) \
  X(ICoreWebView2Settings, put_AreDevToolsEnabled, 12) \
  X(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14) \
  X(ICoreWebView2Settings, put_IsZoomControlEnabled, 18) \
  X(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20) \
  X(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24) \
  X(ICoreWebView2Settings4, put_IsPasswordAutosaveEnabled, 26) \
  X(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled, 28) \
  X(ICoreWebView2Settings5, put_IsPinchZoomEnabled, 30) \
  X(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled, 32) \
  X(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3) \
  X(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5) \
  X(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 6) \
  X(ICoreWebView2Deferral, Complete, 3) \
  X(ICoreWebView2WebResourceRequest, get_Uri, 3) \
  X(ICoreWebView2WebResourceRequest, get_Method, 5) \
  X(ICoreWebView2WebResourceRequest, get_Content, 7) \
  X(ICoreWebView2WebResourceRequest, get_Headers, 9) \
  X(ICoreWebView2HttpRequestHeaders, GetIterator, 8) \
  X(ICoreWebView2HttpHeadersCollectionIterator, GetCurrentHeader, 3) \
  X(ICoreWebView2HttpHeadersCollectionIterator, get_HasCurrentHeader, 4) \
  X(ICoreWebView2HttpHeadersCollectionIterator, MoveNext, 5) \
  X(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3) \
  X(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5) \
  X(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3) \
  X(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8) \
  X(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3) \
  X(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6) \
  X(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3) \
  X(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4) \
  X(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 6) \
  X(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8) \
  X(ICoreWebView2DownloadStartingEventArgs, put_Cancel, 5)

namespace ixo::webview2::slots {
// Turns one row of the list into a compile-time check, comparing the slot constant declared by the
// interface with the number in the row. X(ICoreWebView2Controller, Close, 24) becomes a
// static_assert that ICoreWebView2Controller::slot_Close equals 24, and its message names
// "ICoreWebView2Controller::Close" and the slot, so a failed build points at the row. The
// interface names are written without a namespace and resolve through the enclosing ixo::webview2,
// so the expansion has to stay inside it.
#define IXO_WV2_PIN(Interface, method, slot)                  \
  static_assert(Interface::slot_##method == (slot),         \
                #Interface "::" #method " must sit at slot " #slot " of the runtime's vtable");
// Expands every row and emits no code. COM calls go by position: a method declared one slot off
// would still compile, then run its neighbour with the wrong arguments. IUnknown takes slots 0 to
// 2, so an interface's first own method is at 3, and a derived interface counts on from its base,
// as Settings3 does at 24 after the Settings rows. Gaps such as 6 to 12 in the controller are
// methods without a row. A newly called method needs its own row, or its position goes unchecked
// here. The list stays defined for other users; only the checking macro is removed.
IXO_WV2_PINNED_SLOTS(IXO_WV2_PIN)
#undef IXO_WV2_PIN
}  // namespace ixo::webview2::slots
