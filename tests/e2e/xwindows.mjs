// The program's X windows through xdotool, as a person's keys and pointer reach them.
//
// Debian 12's xdotool stops with BadWindow when any window of the display goes away while it
// walks the window tree, and a focus request for a window that is not mapped yet fails with
// BadMatch. So a window is looked up among the mapped ones, again until it is there (a failed walk
// is only tried once more), and then addressed by its id, which stays valid while it exists.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { until } from './webdriver.mjs';

const run = promisify(execFile);

async function xdotool(...args) {
  return (await run('xdotool', args, { encoding: 'utf8' })).stdout;
}

// The ids of the mapped windows whose title matches `name` (a regular expression), of the
// process `pid` when it is given, as xdotool lists them; none when the walk failed.
async function mapped(name, pid) {
  const args = ['search', '--onlyvisible'];
  if (pid !== undefined) args.push('--pid', String(pid));
  args.push('--name', name);
  try {
    return (await xdotool(...args)).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// A pattern that matches exactly the title `text`.
export const exactly = (text) => `^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;

// The id of the mapped window titled `name`: the last one xdotool lists when several match.
export async function windowNamed(name, { pid, timeout = 20000 } = {}) {
  return until(`a mapped window titled ${name}`, async () => (await mapped(name, pid)).at(-1), timeout, 50);
}

// Waits until no mapped window is titled `name`.
export async function windowGone(name, { pid, timeout = 20000 } = {}) {
  await until(`no mapped window titled ${name}`, async () => (await mapped(name, pid)).length === 0, timeout, 50);
}

// The window's place and size on the screen, as numbers: { X, Y, WIDTH, HEIGHT }.
export async function geometry(id) {
  const shell = await xdotool('getwindowgeometry', '--shell', id);
  const values = Object.fromEntries(shell.trim().split('\n').map((line) => line.split('=')));
  return { X: Number(values.X), Y: Number(values.Y), WIDTH: Number(values.WIDTH), HEIGHT: Number(values.HEIGHT) };
}

// Gives the window the keyboard focus and waits until the X server says it has it.
export async function focus(id, timeout = 10000) {
  await until(`the keyboard focus in window ${id}`, async () => {
    try {
      await xdotool('windowfocus', '--sync', id);
    } catch {
      return false;
    }
    try {
      return (await xdotool('getwindowfocus', '-f')).trim() === id;
    } catch {
      return false;
    }
  }, timeout, 50);
}

// Types `keys` (xdotool key names) into the window, focused first. The keys are released
// whatever happens, so that none stays held when the window that took it closes at once.
export async function keys(id, ...names) {
  await focus(id);
  try {
    await xdotool('key', '--clearmodifiers', ...names);
  } finally {
    await xdotool('keyup', ...names).catch(() => {});
  }
}

// Types text into the focused window.
export async function typeText(id, text, delay = 20) {
  await focus(id);
  await xdotool('type', '--delay', String(delay), text);
}

// Clicks at (x, y) inside the window.
export async function click(id, x, y) {
  await focus(id);
  await xdotool('mousemove', '--window', id, String(x), String(y), 'click', '1');
}

// The ids of the mapped windows of the process `pid` whose title matches `name`, by default
// whatever their titles (a dialog may have none); none when the walk failed.
export async function windowsOf(pid, name = '') {
  return mapped(name, pid);
}

// Turns the mouse wheel by `notches` at (x, y) inside the window: down for a positive count, up
// for a negative one, as a person's turns come, one after the other.
export async function wheel(id, x, y, notches) {
  await xdotool('mousemove', '--window', id, String(x), String(y),
    'click', '--repeat', String(Math.abs(notches)), '--delay', '40', notches < 0 ? '4' : '5');
}
