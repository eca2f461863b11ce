// Themes in the viewer: the stored theme applied at start, a choice saved and sent to every
// window, a theme received from another window, and the highlight sheet that goes with the
// colours shown ("system" follows the desktop's colour scheme).

import { invoke } from './host.js';
import { markActiveTheme, putSyntaxSheet, showThemeColours } from './viewer-view.js';

export let currentTheme = 'system';
// Theme saves read the whole record and write it back; chaining them keeps a quick second choice
// from being overwritten by the first one's late write.
let themeSaveQueue = null;
// "system" shows the dark colours while the desktop prefers a dark scheme (the stylesheet's media
// rule), so its code needs the dark highlight sheet then, and the other one when that changes.
export const darkScheme = window.matchMedia('(prefers-color-scheme: dark)');
const sheetsByName = new Map();  // the host's highlight sheets this page has had, by theme name
let shownTheme = null;  // the theme whose colours and sheet are in

export async function loadPreferences() {
  let theme = 'system';
  try {
    const preferences = await invoke('get_preferences');
    if (preferences && typeof preferences.theme === 'string') theme = preferences.theme;
  } catch (error) {
    console.error('Failed to load preferences:', error);
  }
  applyTheme(theme);
}

export function applyTheme(theme) {
  currentTheme = theme;
  savePreference('theme', theme);
  ensureSyntaxCss(theme);
  markActiveTheme(theme);
  broadcastThemeChange(theme);
}

export async function onThemeChanged(theme) {
  if (typeof theme !== 'string') return;
  currentTheme = theme;
  await ensureSyntaxCss(theme);
  markActiveTheme(theme);
}

function savePreference(key, value) {
  const save = async () => {
    try {
      const preferences = await invoke('get_preferences');
      const record = Object.assign({}, preferences, { [key]: value });
      await invoke('save_preferences', { preferences: record });
    } catch (error) {
      console.error('Failed to save preference:', error);
    }
  };
  // Start at once when no save is running, else after the running ones.
  const run = themeSaveQueue ? themeSaveQueue.then(save) : save();
  themeSaveQueue = run;
  run.then(() => {
    if (themeSaveQueue === run) themeSaveQueue = null;
  });
  return run;
}

// The theme whose highlight sheet goes with the colours that the theme shows now.
function sheetNameFor(theme) {
  return theme === 'system' && darkScheme.matches ? 'dark' : theme;
}

// Puts the theme in place: its colours (the root's attribute) and its highlight sheet change
// together, once the sheet is in or could not be had. Each change restyles the whole document,
// which for a long one takes the best part of a second, so the two go into one frame.
async function ensureSyntaxCss(theme) {
  const name = sheetNameFor(theme);
  let css = null;
  try {
    css = String(await invoke('get_syntax_css', { theme: name }));
    sheetsByName.set(name, css);
  } catch (error) {
    console.error('Failed to load syntax CSS:', error);
  }
  // A later theme, or under "system" the other colour scheme, asked for its own sheet meanwhile;
  // a late answer must not replace it.
  if (theme !== currentTheme || name !== sheetNameFor(currentTheme)) return;
  showThemeColours(theme);
  shownTheme = theme;
  if (css !== null) putSyntaxSheet(css);
  if (theme === 'system') fetchOtherSchemeSheet();
}

// The page's colours under "system" follow the preference at once, through the stylesheet. The
// sheet for the new scheme is mostly here already (fetched beforehand), and then goes in within
// the same frame; otherwise it follows as soon as the host gives it.
export function onColorSchemeChanged() {
  if (currentTheme !== 'system') return;
  const css = sheetsByName.get(sheetNameFor('system'));
  // While "system" is still on its way in, its answer for the scheme before is dropped: it is
  // asked for again, and goes in with its colours.
  if (css === undefined || shownTheme !== 'system') ensureSyntaxCss('system');
  else putSyntaxSheet(css);
}

// Under "system", the sheet for the scheme not in force, so that a change of the preference
// needs no wait for the host. A failure only means the wait.
async function fetchOtherSchemeSheet() {
  const name = darkScheme.matches ? 'system' : 'dark';
  if (sheetsByName.has(name)) return;
  try {
    sheetsByName.set(name, String(await invoke('get_syntax_css', { theme: name })));
  } catch {
    // Asked for again when the preference changes.
  }
}

async function broadcastThemeChange(theme) {
  try {
    await invoke('broadcast_theme_change', { theme });
  } catch (error) {
    console.error('Failed to broadcast theme change:', error);
  }
}
