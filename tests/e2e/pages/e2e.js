// Shows what the test does, so the screenshot tells a reader how far it got.
(function () {
  const bridge = window.__TARNWICK__;
  document.getElementById('label').textContent = bridge ? bridge.currentWindow.label : 'no bridge';
  window.e2eLog = function (line) {
    document.getElementById('log').textContent += line + '\n';
  };
  if (bridge) bridge.invoke('page_loaded').catch(() => {});
})();
