// The stand-in's WebView for IXO_TEST_WEBVIEW=page: a controller, a WebView, its settings and
// profile that record what the shell sets, and a scenario run after the first navigation that
// raises the page's events (see webview2_page_standin.cpp).
#pragma once
#include <windows.h>

#include "platform/windows/webview2_api.h"

// Makes the controller that CreateCoreWebView2Controller hands over (count 1, the caller's).
ixo::webview2::ICoreWebView2Controller* makeStandInController(HWND parent, ixo::webview2::ICoreWebView2Environment* environment);

// The response the environment makes (it keeps a reference to the body).
ixo::webview2::ICoreWebView2WebResourceResponse* makeStandInResponse(IStream* body, int status, LPCWSTR reason,
                                                                     LPCWSTR headers);

// Appends one line to the record file (IXO_TEST_WEBVIEW_RECORD).
void note(const char* format, ...);
