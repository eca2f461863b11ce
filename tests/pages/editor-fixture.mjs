// What the editor's page tests share: an editor page on the scripted host, and a few readers.
import { before, after } from 'node:test';
import { launchBrowser, openPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

export const LABEL = 'editor-6f1c2a9e-3b4d-4e5f-8a6b-7c8d9e0f1a2b';
export const VIEWER = 'markdown-file-L2RvY3MvcGxhbi5tZA';
export const FILE = '/docs/plan.md';

// Pretty-prints like the host's formatter (two-space indentation); rejects text that is not JSON.
export const formatJson = (args) => {
  try {
    return { result: JSON.stringify(JSON.parse(args.content), null, 2) };
  } catch (error) {
    return { error: 'Failed to parse JSON: ' + error.message };
  }
};

export async function editor({ file = FILE, preview = VIEWER, answers = {}, clock = false, globals, viewport } = {}) {
  const view = await openPage(browser, 'editor.html', {
    label: LABEL,
    clock,
    viewport,
    disk: true,
    globals: globals ?? { __INITIAL_FILE_PATH__: file, __PREVIEW_WINDOW__: preview },
    answers: {
      read_file: { result: 'line one\nline two\n' },
      write_file: { result: null },
      refresh_preview: { result: null },
      format_json_pretty: formatJson,
      ...answers,
    },
  });
  view.clocked = clock;
  return view;
}

// Waits for start-up; a page with a fake clock then has it stopped, so time moves only on runFor.
export async function ready(view) {
  await view.idle();
  if (view.clocked) await view.page.clock.pauseAt(new Date('2026-01-05T11:00:00Z'));
  return view;
}

export const writes = async (view) => (await view.calls()).filter((c) => c.cmd === 'write_file').map((c) => c.args);
export const status = (view) => view.page.textContent('#editor-status');
export const value = (view) => view.page.inputValue('#editor-textarea');

// Types at the end of the text area, one key event per character.
export async function typeAtEnd(view, text) {
  await view.page.focus('#editor-textarea');
  await view.page.evaluate(() => {
    const t = document.getElementById('editor-textarea');
    t.setSelectionRange(t.value.length, t.value.length);
  });
  await view.page.keyboard.type(text);
}

// Records every text the status line shows, in order.
export async function watchStatus(view) {
  await view.page.evaluate(() => {
    window.__statusSeen = [];
    const el = document.getElementById('editor-status');
    new MutationObserver(() => window.__statusSeen.push(el.textContent))
      .observe(el, { childList: true, characterData: true, subtree: true });
  });
  return () => view.page.evaluate(() => window.__statusSeen.slice());
}


// How many times the page asked the framework to close its window.
export const closes = async (view) => (await view.commands()).filter((c) => c === 'window.close').length;

// A close request, and whether the window went: the page's own close (button, Ctrl+W) asks
// the framework to close, a close the framework starts (window manager, Quit) asks the page,
// again while the page holds the window, until it lets go (false) or keeps it ("keep").
export const CLOSE_WAYS = [
  ['the close button', async (view) => {
    const before = await closes(view);
    await view.page.click('#close-btn');
    await view.idle();
    return { gone: (await closes(view)) > before };
  }],
  ['Ctrl+W', async (view) => {
    const before = await closes(view);
    await view.page.focus('#editor-textarea');
    await view.page.keyboard.press('Control+w');
    await view.idle();
    return { gone: (await closes(view)) > before };
  }],
  ['the framework', async (view) => {
    const answers = [];
    do {
      answers.push(await view.page.evaluate(() => window.__TARNWICK_IPC__.closeRequested()));
      await view.idle();
    } while (answers.at(-1) === true && answers.length < 20);
    return { gone: answers.at(-1) === false, answers };
  }],
];
