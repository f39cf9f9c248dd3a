// In the isolated world "ixo-bridge" of the application's top document: announces to the
// shell's script message handler "__NAVIGATION_HANDLER__" a link click or a form submission that
// is about to take the top document to an http(s) address, before the browser asks whether it
// may go. The shell then refuses that navigation before its request is sent and hands the
// address to the system (the browser's question alone does not tell the top document from a
// frame). Listening first (capture, on the window), it announces every such click; one that the
// page cancels is withdrawn once the event is over. Links and forms aimed at a frame, at a new
// window or at a download are not announced.
(function () {
'use strict';
if (location.protocol !== '__SCHEME__:' || location.host !== '__HOST__' || window.top !== window) return;
var handlers = window.webkit && window.webkit.messageHandlers;
var shell = handlers && handlers.__NAVIGATION_HANDLER__;
if (!shell) return;

function leaves(url) { return /^https?:/i.test(url); }

// The top document itself: no target, or one that names it.
function targetsTop(target) {
  var name = String(target || '').toLowerCase();
  return name === '' || name === '_self' || name === '_top' || name === '_parent';
}

function targetOf(element, attribute) {
  if (element.hasAttribute(attribute)) return element.getAttribute(attribute);
  var base = document.querySelector('base[target]');
  return base ? base.getAttribute('target') : '';
}

function announce(event, kind, url, method) {
  shell.postMessage({ kind: kind, url: url, method: method });
  setTimeout(function () {
    if (event.defaultPrevented) shell.postMessage({ kind: 'withdrawn', url: url });
  }, 0);
}

function linkOf(event) {
  var path = event.composedPath ? event.composedPath() : [event.target];
  for (var i = 0; i < path.length; i++) {
    var node = path[i];
    if (node && (node.localName === 'a' || node.localName === 'area') && typeof node.href === 'string' &&
        node.hasAttribute('href')) {
      return node;
    }
  }
  return null;
}

window.addEventListener('click', function (event) {
  // A modified or middle click may open a window instead (the browser's new-window question).
  if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
  var link = linkOf(event);
  if (!link || link.hasAttribute('download') || !targetsTop(targetOf(link, 'target')) || !leaves(link.href)) return;
  announce(event, 'link', link.href, 'GET');
}, true);

window.addEventListener('submit', function (event) {
  var form = event.target;
  if (!form || form.localName !== 'form') return;
  var submitter = event.submitter;
  var by = function (attribute) { return submitter && submitter.hasAttribute(attribute); };
  var action = by('formaction') ? submitter.formAction : form.action;
  var method = String(by('formmethod') ? submitter.formMethod : form.method).toUpperCase();
  var target = by('formtarget') ? submitter.getAttribute('formtarget') : targetOf(form, 'target');
  if (method === 'DIALOG' || !targetsTop(target) || !leaves(action)) return;
  announce(event, 'form', action, method === 'POST' ? 'POST' : 'GET');
}, true);
})();
