// A page that holds unsaved text the way the editor does: on before-unload it cancels the
// unload while it has edits and starts a save, which the host answers after a delay.
(function () {
  const bridge = window.__TARNWICK__;
  const text = document.getElementById('text');
  let dirty = false;
  let saving = null;
  window.saveDelayMs = 0;

  function save() {
    if (!dirty) return Promise.resolve();
    if (saving) return saving;
    const content = text.value;
    saving = bridge.invoke('save_text', { content: content, delayMs: window.saveDelayMs })
      .then(() => { if (text.value === content) dirty = false; })
      .finally(() => { saving = null; });
    return saving;
  }

  text.addEventListener('input', () => { dirty = true; });
  window.addEventListener('beforeunload', (event) => {
    if (!dirty) return;
    event.preventDefault();
    event.returnValue = '';
    save();
  });
  // Makes the page stop answering, as a page caught in a loop would.
  window.hangSoon = () => setTimeout(() => { for (;;) { /* never returns */ } }, 50);
  bridge.invoke('page_loaded').catch(() => {});
})();
