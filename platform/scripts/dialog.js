// Dialog plugin: native message boxes and file dialogs, and the page's alert and confirm.
(function () {
  'use strict';
  const bridge = window.__TARNWICK__;
  if (!bridge || bridge.dialog) return;
  const options = (o) => (o && typeof o === 'object' ? o : {});

  bridge.dialog = Object.freeze({
    message: (text, o) => bridge.invoke('dialog.message', Object.assign({}, options(o), { message: String(text) })),
    ask: (text, o) => bridge.invoke('dialog.ask', Object.assign({}, options(o), { message: String(text) })),
    confirm: (text, o) => bridge.invoke('dialog.confirm', Object.assign({}, options(o), { message: String(text) })),
    open: (o) => bridge.invoke('dialog.open', options(o)),
    save: (o) => bridge.invoke('dialog.save', options(o)),
  });

  // The native box is modeless: alert returns at once and the page's script goes on.
  window.alert = function (message) {
    bridge.dialog.message(message === undefined ? '' : String(message)).catch(console.error);
  };
  window.confirm = function (message) {
    return bridge.dialog.confirm(message === undefined ? '' : String(message));
  };
})();
