// Shared fixtures of the viewer page tests.
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

let browser;
export async function startBrowser() { browser = await launchBrowser(); }
export async function stopBrowser() { await browser?.close(); }

export const LABEL = 'markdown-file-L2RvY3MvYS5tZA';
export const FILE = '/docs/notes/Guide.md';

export function viewer(answers = {}, options = {}) {
  return openPage(browser, 'index.html', { label: LABEL, ...options, answers });
}

export function fileViewer(extra = {}, options = {}) {
  return viewer({
    get_file_path_from_window_label: { result: FILE },
    render_file_to_html: { result: '<h1>Guide</h1><p>Body text</p>' },
    'window.is_visible': { result: false },
    ...extra,
  }, options);
}

// Asserts that the named steps occur in this relative order (first occurrence of each).
export function assertOrder(seq, steps) {
  let at = -1;
  for (const step of steps) {
    const found = seq.indexOf(step, at + 1);
    assert.ok(found > at, `"${step}" after "${seq[at] ?? 'start'}" in:\n  ${seq.join('\n  ')}`);
    at = found;
  }
}

export const steps = (calls) => calls.map((c) => (c.cmd === 'event.listen' ? `listen ${c.args.event}` : c.cmd));
export const named = (calls, cmd) => calls.filter((c) => c.cmd === cmd);
// The selectors of each highlight stylesheet the page has adopted, in order.
export const syntaxSheets = (view) => view.page.evaluate(() => document.adoptedStyleSheets
  .map((sheet) => [...sheet.cssRules].map((rule) => rule.selectorText).join(' ')));
export const consoleTexts = (view, type) => view.console.filter((m) => !type || m.type === type).map((m) => m.text);

// The opener's scope: absolute addresses of four schemes, everything else refused.
export const OPENER_SCOPE = (args) => (/^(mailto:|tel:|http:\/\/|https:\/\/)/.test(args.url)
  ? { result: null }
  : { error: 'Not allowed to open url ' + args.url });

// Waits for the page's pending calls, then clicks and waits again.
export async function clickAndSettle(view, selector, options) {
  await view.page.click(selector, options);
  await view.idle();
}

export async function pressAndSettle(view, keys) {
  await view.page.keyboard.press(keys);
  await view.idle();
}


// Holds the page's animation frames back: their callbacks are kept in window.heldFrames, to be
// run when the test says, and window.realFrame is the page's own requestAnimationFrame.
export function holdFrames(view) {
  return view.page.evaluate(() => {
    window.realFrame = window.requestAnimationFrame;
    window.heldFrames = [];
    window.requestAnimationFrame = (callback) => window.heldFrames.push(callback) + 100000;
  });
}
