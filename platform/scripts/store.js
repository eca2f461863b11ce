// Store plugin: key-value stores kept by the host, one JSON file each.
(function () {
  'use strict';
  const bridge = window.__TARNWICK__;
  if (!bridge || bridge.store) return;

  function handle(path) {
    const call = (op, extra) => bridge.invoke('store.' + op, Object.assign({ path: path }, extra || {}));
    return Object.freeze({
      path: path,
      get: (key) => call('get', { key: String(key) }),
      has: (key) => call('has', { key: String(key) }),
      set: (key, value) => call('set', { key: String(key), value: value === undefined ? null : value }),
      delete: (key) => call('delete', { key: String(key) }),
      entries: () => call('entries'),
      keys: () => call('keys'),
      values: () => call('values'),
      length: () => call('length'),
      clear: () => call('clear'),
      reset: () => call('reset'),
      reload: () => call('reload'),
      save: () => call('save'),
    });
  }

  bridge.store = Object.freeze({
    load: (path) => bridge.invoke('store.load', { path: String(path) }).then(() => handle(String(path))),
    get: (path) => bridge.invoke('store.get_store', { path: String(path) })
      .then((found) => (found ? handle(String(path)) : null)),
  });
})();
