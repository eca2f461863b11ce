// Opener plugin: web links that ask for a new window open in the system's browser.
(function () {
  'use strict';
  const bridge = window.__TARNWICK__;
  if (!bridge || bridge.opener) return;

  bridge.opener = Object.freeze({
    openUrl: (url) => bridge.invoke('opener.open_url', { url: String(url) }),
    revealPath: (path) => bridge.invoke('opener.reveal_path', { path: String(path) }),
  });

  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOnPath(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (const node of path) {
      if (node instanceof Element && node.tagName && node.tagName.toLowerCase() === 'a') {
        return node;
      }
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOnPath(event);
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (error) {
      return;
    }
    if (url.origin === window.location.origin || !schemes.includes(url.protocol)) return;
    event.preventDefault();
    bridge.opener.openUrl(url.href).catch(console.error);
  });
})();
