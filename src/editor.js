// Placeholder editor script: shows the file it was opened for until the real editor lands.
(function () {
  const slot = document.getElementById('file-path');
  if (slot && typeof window.__INITIAL_FILE_PATH__ === 'string') {
    slot.textContent = window.__INITIAL_FILE_PATH__;
  }
})();
