// Our declarations of the WebView2 interfaces and identifiers the shell uses (no WebView2 SDK
// header is available here). Interfaces list their methods in vtable order; a method the shell
// does not call keeps its slot as a placeholder (IXO_WV2_SLOT: one pointer-sized slot that
// answers E_NOTIMPL when a stand-in does not override it).
//
// Every entry records its own slot number (slot_<name>, counted from the interface's base), so
// webview2_slots.h can pin each method the shell calls to its slot in the runtime's vtable: a
// missing or extra placeholder fails the build. Each interface opens with IXO_WV2_BEGIN(base)
// and closes with IXO_WV2_END; every virtual function inside goes through IXO_WV2_METHOD or
// IXO_WV2_SLOT.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

namespace ixo::webview2 {
// Slots an interface fills, its base's included (IUnknown: QueryInterface, AddRef, Release).
template <typename Interface>
inline constexpr int kSlotCount = Interface::kSlotCount_;
// IUnknown has no kSlotCount_ member, so this specialization ends the chain of bases. An interface
// deriving straight from it gets slot 3 for its first own method, after slots 0 to 2.
template <>
inline constexpr int kSlotCount<IUnknown> = 3;
}  // namespace ixo::webview2

// Takes the slot count of Base as the first own slot and the current __COUNTER__ as the zero
// point. Only the distance from that point enters the numbers, so earlier uses of __COUNTER__ in
// the translation unit do not matter. Base has to be the struct's direct base, or the numbers stop
// following the inherited methods.
#define IXO_WV2_BEGIN(Base)                                                  \
  static constexpr int kFirstSlot_ = ::ixo::webview2::kSlotCount<Base>;     \
  static constexpr int kCounterStart_ = __COUNTER__;
// __COUNTER__ grows by one per expansion, so this must be expanded exactly once per slot. With
// kFirstSlot_ 3 and a counter start of 40, the first entry sees 41 and gets 3 + 41 - 40 - 1 = 3,
// and the second sees 42 and gets 4. Any other use of __COUNTER__ between BEGIN and END would
// shift the later numbers of that interface.
#define IXO_WV2_NEXT_SLOT (kFirstSlot_ + __COUNTER__ - kCounterStart_ - 1)
// The slot constant and the virtual function come from the same expansion, so declaration order
// decides both the number and the vtable position. params carries its own parentheses. The
// function is pure, so an implementing class has to define it with the real signature.
#define IXO_WV2_METHOD(name, params)                    \
  static constexpr int slot_##name = IXO_WV2_NEXT_SLOT; \
  virtual HRESULT STDMETHODCALLTYPE name params = 0;
// The placeholder has no parameters and so does not match the real method's signature; it only
// holds the position. To start calling such a method, turn its entry into IXO_WV2_METHOD at the
// same place with the real parameter list.
#define IXO_WV2_SLOT(name)                              \
  static constexpr int slot_##name = IXO_WV2_NEXT_SLOT; \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }
// The number the next method would get is the total: one method after IUnknown gives 4. Without
// this line a derived interface would still compile where its count is asked for, but through the
// kSlotCount_ inherited from its base, which leaves out its own methods.
#define IXO_WV2_END static constexpr int kSlotCount_ = IXO_WV2_NEXT_SLOT;

namespace ixo::webview2 {

// Interface identifiers as the WebView2 SDK publishes them.
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// Completion and event handlers are implemented on the host's side and called by the runtime, so
// their identifiers serve to answer QueryInterface rather than to ask for an interface.
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// Nothing at compile time ties an identifier to the struct of the same name. A wrong digit shows
// only at run time, typically as E_NOINTERFACE from QueryInterface.
inline constexpr GUID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// Needed to get from the controller to put_DefaultBackgroundColor, which lies past the end of the
// base interface's vtable. Casting the pointer instead of querying would call beyond the table on
// a runtime that lacks the interface.
inline constexpr GUID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// Of the numbered successors of ICoreWebView2, only this one and the thirteenth declare a method
// to call, and only these two have an identifier here. The ones between them exist as structs to
// keep the slot count right.
inline constexpr GUID IID_ICoreWebView2_4 = {
    0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
inline constexpr GUID IID_ICoreWebView2_13 = {
    0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
// The plain profile needs no identifier because get_Profile hands it out directly; this one is for
// querying ClearBrowsingData from it.
inline constexpr GUID IID_ICoreWebView2Profile2 = {
    0xfa740d4b, 0x5eae, 0x4344, {0xa8, 0xad, 0x74, 0xbe, 0x31, 0x92, 0x53, 0x97}};
inline constexpr GUID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// Settings 3 to 6 each add setters and each have their own identifier, so support can be queried
// step by step. The second settings interface holds placeholders only and has none.
inline constexpr GUID IID_ICoreWebView2Settings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID IID_ICoreWebView2Settings4 = {
    0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
inline constexpr GUID IID_ICoreWebView2Settings5 = {
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID IID_ICoreWebView2Settings6 = {
    0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
// The event handler types below are instances of one template with the same vtable layout, so the
// identifier is what tells them apart in QueryInterface.
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler = {
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr GUID IID_ICoreWebView2DownloadStartingEventHandler = {
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID IID_ICoreWebView2ClearBrowsingDataCompletedHandler = {
    0xe9710a06, 0x1d1d, 0x49b2, {0x82, 0x34, 0x22, 0x6f, 0x35, 0x84, 0x6a, 0xe5}};

// Filled by the add_ methods to name a registration for the matching remove_ method. The remove_
// entries in these interfaces are all placeholders.
struct EventRegistrationToken {
  INT64 value;
};

// Passed by value to put_DefaultBackgroundColor, so size and field order are part of the call:
// four bytes, alpha first. Opaque red is {255, 255, 0, 0}.
struct COREWEBVIEW2_COLOR {
  BYTE A, R, G, B;
};

// Written by the runtime through the pointer given to get_PhysicalKeyStatus. The six fields are 4
// bytes wide, 24 in all; changing BOOL to the one-byte bool would move the fields after it.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// The fixed int base keeps this at the 4 bytes the runtime writes through get_KeyEventKind. The
// SYSTEM values correspond to the Windows system key messages, such as a key pressed while Alt is
// held.
enum COREWEBVIEW2_KEY_EVENT_KIND : int { KEY_DOWN = 0, KEY_UP = 1, SYSTEM_KEY_DOWN = 2, SYSTEM_KEY_UP = 3 };
// For the resourceContext parameter of AddWebResourceRequestedFilter: the filter then matches on
// the URI alone, whatever kind of resource is loaded.
inline constexpr int COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0;
// For the reason parameter of MoveFocus, as opposed to focus arriving by Tab or Shift+Tab.
inline constexpr int COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0;
// Cache storage (0x10) and disk cache (0x100).
inline constexpr int COREWEBVIEW2_BROWSING_DATA_KINDS_HTTP_CACHES = 0x110;

// These types appear as pointers in signatures before their definitions, for which a declaration
// is enough.
struct ICoreWebView2Environment;
struct ICoreWebView2Controller;
struct ICoreWebView2;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// This interface has no placeholder: a class that implements it must define all eight accessors,
// slots 3 to 10, because the runtime reads the options through them. By COM convention a string
// returned through LPWSTR* is allocated with CoTaskMemAlloc and freed by the receiver.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_AdditionalBrowserArguments, (LPWSTR* value))
  IXO_WV2_METHOD(put_AdditionalBrowserArguments, (LPCWSTR value))
  IXO_WV2_METHOD(get_Language, (LPWSTR* value))
  IXO_WV2_METHOD(put_Language, (LPCWSTR value))
  IXO_WV2_METHOD(get_TargetCompatibleBrowserVersion, (LPWSTR* value))
  IXO_WV2_METHOD(put_TargetCompatibleBrowserVersion, (LPCWSTR value))
  IXO_WV2_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL* allow))
  IXO_WV2_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL allow))
  IXO_WV2_END
};

// Receives the outcome of the asynchronous environment creation. Test result first; environment is
// usable only when it reports success, and must be given a reference to be kept after Invoke
// returns.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(Invoke, (HRESULT result, ICoreWebView2Environment* environment))
  IXO_WV2_END
};

// Passed to CreateCoreWebView2Controller, which returns before the controller exists; the
// controller arrives here under the same rules as the environment above.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(Invoke, (HRESULT result, ICoreWebView2Controller* controller))
  IXO_WV2_END
};

// CreateWebResourceResponse, slot 4, is the call behind respond: the body goes in as a stream and
// the headers as one text with a line per header. The three placeholders at the end bring the
// count to 8.
struct ICoreWebView2Environment : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(CreateCoreWebView2Controller, (HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler))
  IXO_WV2_METHOD(CreateWebResourceResponse, (IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response))
  IXO_WV2_SLOT(get_BrowserVersionString_)
  IXO_WV2_SLOT(add_NewBrowserVersionAvailable_)
  IXO_WV2_SLOT(remove_NewBrowserVersionAvailable_)
  IXO_WV2_END
};

// Obtained from GetDeferral on event arguments. It keeps the event open after the handler returns,
// until Complete is called; dropping the last reference is no replacement for that call.
struct ICoreWebView2Deferral : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(Complete, ())
  IXO_WV2_END
};

// The order of use is get_HasCurrentHeader, GetCurrentHeader, MoveNext, as in relayRequestFrom.
// Asking first covers a collection without headers, where there is no current entry to read.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(GetCurrentHeader, (LPWSTR* name, LPWSTR* value))
  IXO_WV2_METHOD(get_HasCurrentHeader, (BOOL* hasCurrent))
  IXO_WV2_METHOD(MoveNext, (BOOL* hasNext))
  IXO_WV2_END
};

// Five placeholders in slots 3 to 7 put GetIterator at slot 8. Headers are read by walking the
// whole collection, not by name.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_SLOT(GetHeader_)
  IXO_WV2_SLOT(GetHeaders_)
  IXO_WV2_SLOT(Contains_)
  IXO_WV2_SLOT(SetHeader_)
  IXO_WV2_SLOT(RemoveHeader_)
  IXO_WV2_METHOD(GetIterator, (ICoreWebView2HttpHeadersCollectionIterator** iterator))
  IXO_WV2_END
};

// Getters and setters alternate, so the four getters in use sit at slots 3, 5, 7 and 9. Leaving
// out a setter's placeholder would make the next getter call the setter instead.
struct ICoreWebView2WebResourceRequest : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_Uri, (LPWSTR* uri))
  IXO_WV2_SLOT(put_Uri_)
  IXO_WV2_METHOD(get_Method, (LPWSTR* method))
  IXO_WV2_SLOT(put_Method_)
  IXO_WV2_METHOD(get_Content, (IStream** content))
  IXO_WV2_SLOT(put_Content_)
  IXO_WV2_METHOD(get_Headers, (ICoreWebView2HttpRequestHeaders** headers))
  IXO_WV2_END
};

// Made by the environment; only handed on and released by the shell.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// put_Response, slot 5, must be called before the handler returns or, once GetDeferral at slot 6
// has been used, before the deferral completes.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_Request, (ICoreWebView2WebResourceRequest** request))
  IXO_WV2_SLOT(get_Response_)
  IXO_WV2_METHOD(put_Response, (ICoreWebView2WebResourceResponse* response))
  IXO_WV2_METHOD(GetDeferral, (ICoreWebView2Deferral** deferral))
  IXO_WV2_SLOT(get_ResourceContext_)
  IXO_WV2_END
};

// TryGetWebMessageAsString fails when the page posted something other than a string, so its result
// has to be checked. get_Source gives the URI of the document that posted the message.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_Source, (LPWSTR* source))
  IXO_WV2_SLOT(get_WebMessageAsJson_)
  IXO_WV2_METHOD(TryGetWebMessageAsString, (LPWSTR* message))
  IXO_WV2_END
};

// put_Cancel, slot 8, stops the navigation when set to TRUE within the handler; get_Uri names the
// target to decide on.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_Uri, (LPWSTR* uri))
  IXO_WV2_SLOT(get_IsUserInitiated_)
  IXO_WV2_SLOT(get_IsRedirected_)
  IXO_WV2_SLOT(get_RequestHeaders_)
  IXO_WV2_SLOT(get_Cancel_)
  IXO_WV2_METHOD(put_Cancel, (BOOL cancel))
  IXO_WV2_SLOT(get_NavigationId_)
  IXO_WV2_END
};

// Setting put_Handled to TRUE without supplying a new window keeps WebView2 from opening its own
// popup. The two window accessors before it are placeholders that place it at slot 6.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_Uri, (LPWSTR* uri))
  IXO_WV2_SLOT(put_NewWindow_)
  IXO_WV2_SLOT(get_NewWindow_)
  IXO_WV2_METHOD(put_Handled, (BOOL handled))
  IXO_WV2_SLOT(get_Handled_)
  IXO_WV2_SLOT(get_IsUserInitiated_)
  IXO_WV2_SLOT(GetDeferral_)
  IXO_WV2_SLOT(get_WindowFeatures_)
  IXO_WV2_END
};

// put_Handled, slot 8, with TRUE keeps the key from the browser's own handling. get_KeyEventKind
// separates presses from releases, so a handler that ignores it would act twice per keystroke.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_KeyEventKind, (COREWEBVIEW2_KEY_EVENT_KIND* kind))
  IXO_WV2_METHOD(get_VirtualKey, (UINT* key))
  IXO_WV2_SLOT(get_KeyEventLParam_)
  IXO_WV2_METHOD(get_PhysicalKeyStatus, (COREWEBVIEW2_PHYSICAL_KEY_STATUS* status))
  IXO_WV2_SLOT(get_Handled_)
  IXO_WV2_METHOD(put_Handled, (BOOL handled))
  IXO_WV2_END
};

// Two placeholders before put_Cancel place it at slot 5. The five after it only complete the count
// of 11.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_SLOT(get_DownloadOperation_)
  IXO_WV2_SLOT(get_Cancel_)
  IXO_WV2_METHOD(put_Cancel, (BOOL cancel))
  IXO_WV2_SLOT(get_ResultFilePath_)
  IXO_WV2_SLOT(put_ResultFilePath_)
  IXO_WV2_SLOT(get_Handled_)
  IXO_WV2_SLOT(put_Handled_)
  IXO_WV2_SLOT(GetDeferral_)
  IXO_WV2_END
};

// The event handlers: Invoke(sender, arguments).
template <typename Sender, typename Args>
struct EventHandler : IUnknown {
  // Invoke takes slot 3 in any instance, since the counter start is read once in the template and
  // the distances stay the same. An event without arguments of its own uses IUnknown as Args, as
  // the full-screen one does.
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(Invoke, (Sender* sender, Args* arguments))
  IXO_WV2_END
};
using ICoreWebView2WebResourceRequestedEventHandler = EventHandler<ICoreWebView2, ICoreWebView2WebResourceRequestedEventArgs>;
using ICoreWebView2WebMessageReceivedEventHandler = EventHandler<ICoreWebView2, ICoreWebView2WebMessageReceivedEventArgs>;
using ICoreWebView2NavigationStartingEventHandler = EventHandler<ICoreWebView2, ICoreWebView2NavigationStartingEventArgs>;
using ICoreWebView2NewWindowRequestedEventHandler = EventHandler<ICoreWebView2, ICoreWebView2NewWindowRequestedEventArgs>;
using ICoreWebView2ContainsFullScreenElementChangedEventHandler = EventHandler<ICoreWebView2, IUnknown>;
using ICoreWebView2AcceleratorKeyPressedEventHandler =
    EventHandler<ICoreWebView2Controller, ICoreWebView2AcceleratorKeyPressedEventArgs>;
using ICoreWebView2DownloadStartingEventHandler = EventHandler<ICoreWebView2, ICoreWebView2DownloadStartingEventArgs>;

// The completion of AddScriptToExecuteOnDocumentCreated: the result and the script's id.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id names the script for RemoveScriptToExecuteOnDocumentCreated, which is a placeholder in
  // ICoreWebView2.
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(Invoke, (HRESULT errorCode, LPCWSTR id))
  IXO_WV2_END
};

// Called once the clearing started by ClearBrowsingData has ended; until then the data may still
// be present.
struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(Invoke, (HRESULT result))
  IXO_WV2_END
};

// Getters take the odd slots and setters the even ones, 3 to 20, so the five setters in use are at
// 10, 12, 14, 18 and 20. The count of 21 is where the next settings interface begins.
struct ICoreWebView2Settings : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_SLOT(get_IsScriptEnabled_)
  IXO_WV2_SLOT(put_IsScriptEnabled_)
  IXO_WV2_SLOT(get_IsWebMessageEnabled_)
  IXO_WV2_SLOT(put_IsWebMessageEnabled_)
  IXO_WV2_SLOT(get_AreDefaultScriptDialogsEnabled_)
  IXO_WV2_SLOT(put_AreDefaultScriptDialogsEnabled_)
  IXO_WV2_SLOT(get_IsStatusBarEnabled_)
  IXO_WV2_METHOD(put_IsStatusBarEnabled, (BOOL enabled))
  IXO_WV2_SLOT(get_AreDevToolsEnabled_)
  IXO_WV2_METHOD(put_AreDevToolsEnabled, (BOOL enabled))
  IXO_WV2_SLOT(get_AreDefaultContextMenusEnabled_)
  IXO_WV2_METHOD(put_AreDefaultContextMenusEnabled, (BOOL enabled))
  IXO_WV2_SLOT(get_AreHostObjectsAllowed_)
  IXO_WV2_SLOT(put_AreHostObjectsAllowed_)
  IXO_WV2_SLOT(get_IsZoomControlEnabled_)
  IXO_WV2_METHOD(put_IsZoomControlEnabled, (BOOL enabled))
  IXO_WV2_SLOT(get_IsBuiltInErrorPageEnabled_)
  IXO_WV2_METHOD(put_IsBuiltInErrorPageEnabled, (BOOL enabled))
  IXO_WV2_END
};
// Nothing is called here, yet the two placeholders are needed: without them the accelerator key
// setter of the next interface would be numbered 22 instead of 24.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  IXO_WV2_BEGIN(ICoreWebView2Settings)
  IXO_WV2_SLOT(get_UserAgent_)
  IXO_WV2_SLOT(put_UserAgent_)
  IXO_WV2_END
};
// Fills slots 23 and 24. Turning the accelerator keys off affects browser shortcuts such as reload
// and find, not ordinary editing keys.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  IXO_WV2_BEGIN(ICoreWebView2Settings2)
  IXO_WV2_SLOT(get_AreBrowserAcceleratorKeysEnabled_)
  IXO_WV2_METHOD(put_AreBrowserAcceleratorKeysEnabled, (BOOL enabled))
  IXO_WV2_END
};
// The setters are at slots 26 and 28; password saving and general autofill are separate switches.
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  IXO_WV2_BEGIN(ICoreWebView2Settings3)
  IXO_WV2_SLOT(get_IsPasswordAutosaveEnabled_)
  IXO_WV2_METHOD(put_IsPasswordAutosaveEnabled, (BOOL enabled))
  IXO_WV2_SLOT(get_IsGeneralAutofillEnabled_)
  IXO_WV2_METHOD(put_IsGeneralAutofillEnabled, (BOOL enabled))
  IXO_WV2_END
};
// Fills slots 29 and 30. Pinch zoom is a setting apart from put_IsZoomControlEnabled, which
// governs zooming by keyboard and wheel.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  IXO_WV2_BEGIN(ICoreWebView2Settings4)
  IXO_WV2_SLOT(get_IsPinchZoomEnabled_)
  IXO_WV2_METHOD(put_IsPinchZoomEnabled, (BOOL enabled))
  IXO_WV2_END
};
// Fills slots 31 and 32, which ends the settings chain at a count of 33.
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  IXO_WV2_BEGIN(ICoreWebView2Settings5)
  IXO_WV2_SLOT(get_IsSwipeNavigationEnabled_)
  IXO_WV2_METHOD(put_IsSwipeNavigationEnabled, (BOOL enabled))
  IXO_WV2_END
};

// Seven placeholders, slots 3 to 9. The type serves as the result of get_Profile and as the base
// that sets the start of the next interface.
struct ICoreWebView2Profile : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_SLOT(get_ProfileName_)
  IXO_WV2_SLOT(get_IsInPrivateModeEnabled_)
  IXO_WV2_SLOT(get_ProfilePath_)
  IXO_WV2_SLOT(get_DefaultDownloadFolderPath_)
  IXO_WV2_SLOT(put_DefaultDownloadFolderPath_)
  IXO_WV2_SLOT(get_PreferredColorScheme_)
  IXO_WV2_SLOT(put_PreferredColorScheme_)
  IXO_WV2_END
};
// ClearBrowsingData comes at slot 10. dataKinds is a bit mask, so kinds are joined with OR: 0x10 |
// 0x100 gives the 0x110 of the HTTP caches constant.
struct ICoreWebView2Profile2 : ICoreWebView2Profile {
  IXO_WV2_BEGIN(ICoreWebView2Profile)
  IXO_WV2_METHOD(ClearBrowsingData, (int dataKinds, ICoreWebView2ClearBrowsingDataCompletedHandler* handler))
  IXO_WV2_SLOT(ClearBrowsingDataInTimeRange_)
  IXO_WV2_SLOT(ClearBrowsingDataAll_)
  IXO_WV2_END
};

// Its 58 entries fill slots 3 to 60, for a count of 61 on which the numbered successors build. One
// entry too many or too few here would shift them all. add_WebResourceRequested, slot 55, raises
// nothing until AddWebResourceRequestedFilter, slot 57, has named the URIs to watch.
struct ICoreWebView2 : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_METHOD(get_Settings, (ICoreWebView2Settings** settings))
  IXO_WV2_SLOT(get_Source_)
  IXO_WV2_METHOD(Navigate, (LPCWSTR uri))
  IXO_WV2_SLOT(NavigateToString_)
  IXO_WV2_METHOD(add_NavigationStarting, (ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token))
  IXO_WV2_SLOT(remove_NavigationStarting_)
  IXO_WV2_SLOT(add_ContentLoading_)
  IXO_WV2_SLOT(remove_ContentLoading_)
  IXO_WV2_SLOT(add_SourceChanged_)
  IXO_WV2_SLOT(remove_SourceChanged_)
  IXO_WV2_SLOT(add_HistoryChanged_)
  IXO_WV2_SLOT(remove_HistoryChanged_)
  IXO_WV2_SLOT(add_NavigationCompleted_)
  IXO_WV2_SLOT(remove_NavigationCompleted_)
  IXO_WV2_SLOT(add_FrameNavigationStarting_)
  IXO_WV2_SLOT(remove_FrameNavigationStarting_)
  IXO_WV2_SLOT(add_FrameNavigationCompleted_)
  IXO_WV2_SLOT(remove_FrameNavigationCompleted_)
  IXO_WV2_SLOT(add_ScriptDialogOpening_)
  IXO_WV2_SLOT(remove_ScriptDialogOpening_)
  IXO_WV2_SLOT(add_PermissionRequested_)
  IXO_WV2_SLOT(remove_PermissionRequested_)
  IXO_WV2_SLOT(add_ProcessFailed_)
  IXO_WV2_SLOT(remove_ProcessFailed_)
  IXO_WV2_METHOD(AddScriptToExecuteOnDocumentCreated,
                 (LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler))
  IXO_WV2_SLOT(RemoveScriptToExecuteOnDocumentCreated_)
  IXO_WV2_SLOT(ExecuteScript_)
  IXO_WV2_SLOT(CapturePreview_)
  IXO_WV2_SLOT(Reload_)
  IXO_WV2_METHOD(PostWebMessageAsJson, (LPCWSTR json))
  IXO_WV2_SLOT(PostWebMessageAsString_)
  IXO_WV2_METHOD(add_WebMessageReceived, (ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token))
  IXO_WV2_SLOT(remove_WebMessageReceived_)
  IXO_WV2_SLOT(CallDevToolsProtocolMethod_)
  IXO_WV2_SLOT(get_BrowserProcessId_)
  IXO_WV2_SLOT(get_CanGoBack_)
  IXO_WV2_SLOT(get_CanGoForward_)
  IXO_WV2_SLOT(GoBack_)
  IXO_WV2_SLOT(GoForward_)
  IXO_WV2_SLOT(GetDevToolsProtocolEventReceiver_)
  IXO_WV2_SLOT(Stop_)
  IXO_WV2_METHOD(add_NewWindowRequested, (ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token))
  IXO_WV2_SLOT(remove_NewWindowRequested_)
  IXO_WV2_SLOT(add_DocumentTitleChanged_)
  IXO_WV2_SLOT(remove_DocumentTitleChanged_)
  IXO_WV2_SLOT(get_DocumentTitle_)
  IXO_WV2_SLOT(AddHostObjectToScript_)
  IXO_WV2_SLOT(RemoveHostObjectFromScript_)
  IXO_WV2_SLOT(OpenDevToolsWindow_)
  IXO_WV2_METHOD(add_ContainsFullScreenElementChanged, (ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token))
  IXO_WV2_SLOT(remove_ContainsFullScreenElementChanged_)
  IXO_WV2_METHOD(get_ContainsFullScreenElement, (BOOL* contains))
  IXO_WV2_METHOD(add_WebResourceRequested, (ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token))
  IXO_WV2_SLOT(remove_WebResourceRequested_)
  IXO_WV2_METHOD(AddWebResourceRequestedFilter, (LPCWSTR uri, int resourceContext))
  IXO_WV2_SLOT(RemoveWebResourceRequestedFilter_)
  IXO_WV2_SLOT(add_WindowCloseRequested_)
  IXO_WV2_SLOT(remove_WindowCloseRequested_)
  IXO_WV2_END
};
// Slots 61 to 67, placeholders only. The struct is there so that later interfaces start at the
// right number.
struct ICoreWebView2_2 : ICoreWebView2 {
  IXO_WV2_BEGIN(ICoreWebView2)
  IXO_WV2_SLOT(add_WebResourceResponseReceived_)
  IXO_WV2_SLOT(remove_WebResourceResponseReceived_)
  IXO_WV2_SLOT(NavigateWithWebResourceRequest_)
  IXO_WV2_SLOT(add_DOMContentLoaded_)
  IXO_WV2_SLOT(remove_DOMContentLoaded_)
  IXO_WV2_SLOT(get_CookieManager_)
  IXO_WV2_SLOT(get_Environment_)
  IXO_WV2_END
};
// Slots 68 to 72, again only to hold positions.
struct ICoreWebView2_3 : ICoreWebView2_2 {
  IXO_WV2_BEGIN(ICoreWebView2_2)
  IXO_WV2_SLOT(TrySuspend_)
  IXO_WV2_SLOT(Resume_)
  IXO_WV2_SLOT(get_IsSuspended_)
  IXO_WV2_SLOT(SetVirtualHostNameToFolderMapping_)
  IXO_WV2_SLOT(ClearVirtualHostNameToFolderMapping_)
  IXO_WV2_END
};
// add_DownloadStarting is at slot 75, after the two frame entries at 73 and 74.
struct ICoreWebView2_4 : ICoreWebView2_3 {
  IXO_WV2_BEGIN(ICoreWebView2_3)
  IXO_WV2_SLOT(add_FrameCreated_)
  IXO_WV2_SLOT(remove_FrameCreated_)
  IXO_WV2_METHOD(add_DownloadStarting, (ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token))
  IXO_WV2_SLOT(remove_DownloadStarting_)
  IXO_WV2_END
};
// From here to the twelfth interface there are only placeholders, whose sum carries the count from
// 77 to the 105 at which get_Profile must land.
struct ICoreWebView2_5 : ICoreWebView2_4 {
  IXO_WV2_BEGIN(ICoreWebView2_4)
  IXO_WV2_SLOT(add_ClientCertificateRequested_)
  IXO_WV2_SLOT(remove_ClientCertificateRequested_)
  IXO_WV2_END
};
struct ICoreWebView2_6 : ICoreWebView2_5 {
  IXO_WV2_BEGIN(ICoreWebView2_5)
  IXO_WV2_SLOT(OpenTaskManagerWindow_)
  IXO_WV2_END
};
struct ICoreWebView2_7 : ICoreWebView2_6 {
  IXO_WV2_BEGIN(ICoreWebView2_6)
  IXO_WV2_SLOT(PrintToPdf_)
  IXO_WV2_END
};
// Seven entries, slots 81 to 87.
struct ICoreWebView2_8 : ICoreWebView2_7 {
  IXO_WV2_BEGIN(ICoreWebView2_7)
  IXO_WV2_SLOT(add_IsMutedChanged_)
  IXO_WV2_SLOT(remove_IsMutedChanged_)
  IXO_WV2_SLOT(get_IsMuted_)
  IXO_WV2_SLOT(put_IsMuted_)
  IXO_WV2_SLOT(add_IsDocumentPlayingAudioChanged_)
  IXO_WV2_SLOT(remove_IsDocumentPlayingAudioChanged_)
  IXO_WV2_SLOT(get_IsDocumentPlayingAudio_)
  IXO_WV2_END
};
// The longest of these steps, with nine entries in slots 88 to 96.
struct ICoreWebView2_9 : ICoreWebView2_8 {
  IXO_WV2_BEGIN(ICoreWebView2_8)
  IXO_WV2_SLOT(add_IsDefaultDownloadDialogOpenChanged_)
  IXO_WV2_SLOT(remove_IsDefaultDownloadDialogOpenChanged_)
  IXO_WV2_SLOT(get_IsDefaultDownloadDialogOpen_)
  IXO_WV2_SLOT(OpenDefaultDownloadDialog_)
  IXO_WV2_SLOT(CloseDefaultDownloadDialog_)
  IXO_WV2_SLOT(get_DefaultDownloadDialogCornerAlignment_)
  IXO_WV2_SLOT(put_DefaultDownloadDialogCornerAlignment_)
  IXO_WV2_SLOT(get_DefaultDownloadDialogMargin_)
  IXO_WV2_SLOT(put_DefaultDownloadDialogMargin_)
  IXO_WV2_END
};
struct ICoreWebView2_10 : ICoreWebView2_9 {
  IXO_WV2_BEGIN(ICoreWebView2_9)
  IXO_WV2_SLOT(add_BasicAuthenticationRequested_)
  IXO_WV2_SLOT(remove_BasicAuthenticationRequested_)
  IXO_WV2_END
};
struct ICoreWebView2_11 : ICoreWebView2_10 {
  IXO_WV2_BEGIN(ICoreWebView2_10)
  IXO_WV2_SLOT(CallDevToolsProtocolMethodForSession_)
  IXO_WV2_SLOT(add_ContextMenuRequested_)
  IXO_WV2_SLOT(remove_ContextMenuRequested_)
  IXO_WV2_END
};
// Slots 102 to 104, which bring the count to 105.
struct ICoreWebView2_12 : ICoreWebView2_11 {
  IXO_WV2_BEGIN(ICoreWebView2_11)
  IXO_WV2_SLOT(add_StatusBarTextChanged_)
  IXO_WV2_SLOT(remove_StatusBarTextChanged_)
  IXO_WV2_SLOT(get_StatusBarText_)
  IXO_WV2_END
};
// get_Profile takes slot 105. It hands out the base profile, from which the clearing method is
// reached by QueryInterface.
struct ICoreWebView2_13 : ICoreWebView2_12 {
  IXO_WV2_BEGIN(ICoreWebView2_12)
  IXO_WV2_METHOD(get_Profile, (ICoreWebView2Profile** profile))
  IXO_WV2_END
};

// Ties the web view to its parent window. put_Bounds, slot 6, takes the RECT by value, in the
// parent's client coordinates. Close, slot 24, shuts the view down, after which calls on it fail,
// and get_CoreWebView2, slot 25, gives the view itself.
struct ICoreWebView2Controller : IUnknown {
  IXO_WV2_BEGIN(IUnknown)
  IXO_WV2_SLOT(get_IsVisible_)
  IXO_WV2_SLOT(put_IsVisible_)
  IXO_WV2_SLOT(get_Bounds_)
  IXO_WV2_METHOD(put_Bounds, (RECT bounds))
  IXO_WV2_SLOT(get_ZoomFactor_)
  IXO_WV2_SLOT(put_ZoomFactor_)
  IXO_WV2_SLOT(add_ZoomFactorChanged_)
  IXO_WV2_SLOT(remove_ZoomFactorChanged_)
  IXO_WV2_SLOT(SetBoundsAndZoomFactor_)
  IXO_WV2_METHOD(MoveFocus, (int reason))
  IXO_WV2_SLOT(add_MoveFocusRequested_)
  IXO_WV2_SLOT(remove_MoveFocusRequested_)
  IXO_WV2_SLOT(add_GotFocus_)
  IXO_WV2_SLOT(remove_GotFocus_)
  IXO_WV2_SLOT(add_LostFocus_)
  IXO_WV2_SLOT(remove_LostFocus_)
  IXO_WV2_METHOD(add_AcceleratorKeyPressed, (ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token))
  IXO_WV2_SLOT(remove_AcceleratorKeyPressed_)
  IXO_WV2_SLOT(get_ParentWindow_)
  IXO_WV2_SLOT(put_ParentWindow_)
  IXO_WV2_METHOD(NotifyParentWindowPositionChanged, ())
  IXO_WV2_METHOD(Close, ())
  IXO_WV2_METHOD(get_CoreWebView2, (ICoreWebView2** webView))
  IXO_WV2_END
};
// Continues at slot 26, so the colour setter is at 27.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  IXO_WV2_BEGIN(ICoreWebView2Controller)
  IXO_WV2_SLOT(get_DefaultBackgroundColor_)
  IXO_WV2_METHOD(put_DefaultBackgroundColor, (COREWEBVIEW2_COLOR color))
  IXO_WV2_END
};

}  // namespace ixo::webview2
