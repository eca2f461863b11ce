// The page bridge: window.__TARNWICK__, made in every page before the page's own scripts.
// Calls travel to the host as one JSON text each through the "tarnwick" message handler; the
// host answers by running __TARNWICK_IPC__.settle(id, ok, value) in this page.
(function () {
  'use strict';
  if (window.__TARNWICK__) return;
  const internals = window.__TARNWICK_INTERNALS__ || {};
  // The host answers only calls that carry the window's token; no page script needs it.
  const token = String(internals.channel || '');
  Reflect.deleteProperty(window, '__TARNWICK_INTERNALS__');
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.tarnwick;
  const pending = new Map();
  const listeners = new Map();  // listener id -> handler
  // A random start keeps answers meant for an earlier page from settling this page's calls.
  let nextId = Math.floor(Math.random() * 0x40000000) + 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!channel) {
        reject('The host channel is not available in this page');
        return;
      }
      const id = nextId++;
      let message;
      try {
        message = JSON.stringify({ id: id, token: token, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject('Arguments of ' + cmd + ' cannot be sent: ' + error);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(message);
      } catch (error) {
        pending.delete(id);
        reject('Command ' + cmd + ' could not be sent: ' + error);
      }
    });
  }

  function settle(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value); else call.reject(value);
  }

  function dispatch(listenerIds, event, payload) {
    for (const id of listenerIds) {
      const handler = listeners.get(id);
      if (!handler) continue;
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    return invoke('event.listen', { event: event }).then(function (id) {
      listeners.set(id, handler);
      return function unlisten() {
        if (!listeners.delete(id)) return Promise.resolve();
        return invoke('event.unlisten', { event: event, id: id });
      };
    });
  }

  function emit(event, payload) {
    return invoke('event.emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('event.emit_to', {
      target: target, event: event, payload: payload === undefined ? null : payload,
    });
  }

  // The host asks this before it closes the window by the window manager's close button or at
  // exit: the page's before-unload listeners run, and a listener that cancels the event (a page
  // still saving) holds the window; the host asks again a little later. A listener that sets a
  // text as the event's returnValue, as a browser page does to have the user confirm leaving,
  // keeps the window open and ends the request: "keep". Closing it again is the confirmation.
  function closeRequested() {
    const event = new Event('beforeunload', { cancelable: true });
    let confirmText = '';
    Object.defineProperty(event, 'returnValue', {
      get: () => confirmText,
      set: (value) => { confirmText = value == null ? '' : String(value); },
    });
    window.dispatchEvent(event);
    if (confirmText !== '') return 'keep';
    return event.defaultPrevented;
  }

  const label = String(internals.label || '');
  const currentWindow = Object.freeze({
    label: label,
    setTitle: function (title) { return invoke('window.set_title', { label: label, title: String(title) }); },
    isVisible: function () { return invoke('window.is_visible', { label: label }); },
    close: function () { return invoke('window.close', { label: label }); },
    title: function () { return invoke('window.title', { label: label }); },
  });

  Object.defineProperty(window, '__TARNWICK_IPC__', {
    value: Object.freeze({ settle: settle, dispatch: dispatch, closeRequested: closeRequested }),
  });
  Object.defineProperty(window, '__TARNWICK__', {
    value: {
      invoke: invoke,
      listen: listen,
      emit: emit,
      emitTo: emitTo,
      currentWindow: currentWindow,
    },
  });
})();
