// Placeholder viewer script: shows which window it runs in until the real viewer lands.
(function () {
  const bridge = window.__TARNWICK__;
  const slot = document.getElementById('window-label');
  if (bridge && slot) {
    slot.textContent = bridge.window.current().label;
  }
})();
