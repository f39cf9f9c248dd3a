// The body of the function the shell calls in the isolated world with the argument "json" (one
// event's text): hands the event to the page's "message" listeners (webview-adapter.js).
document.dispatchEvent(new CustomEvent('ixo-webview-event', { detail: json }));
