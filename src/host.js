// The pages' one way to the host: the bridge object that the framework puts into every page
// before the page's own scripts run, and what both pages do with it alike.

const bridge = window.__TARNWICK__;

export const invoke = bridge.invoke;
export const listen = bridge.listen;
export const appWindow = bridge.currentWindow;
export const ownLabel = appWindow.label;
export const opener = bridge.opener;

// Drops console log lines whose first argument holds "[DEBUG]" unless the page runs with
// `__DEV__`; errors and warnings always pass.
export function installConsoleFilter() {
  try {
    const passOn = console.log.bind(console);
    console.log = function (...args) {
      // Only a switch that the host or the page set counts: a rendered document's element ids
      // show as properties of the window too (a footnote labelled __DEV__ makes one).
      if (window.__DEV__ !== true) {
        const first = args.length > 0 && args[0] != null ? String(args[0]) : '';
        if (first.includes('[DEBUG]')) return;
      }
      passOn(...args);
    };
  } catch {
    // A console that cannot be replaced keeps logging everything.
  }
}

// The host's failures are texts; anything else is described by its message where it has one.
export function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return String(error);
}
