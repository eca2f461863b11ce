// Nothing dropped onto a window or navigated to runs with the bridge, and the pages' policy keeps
// them off the network: the real tarnwick program under Xvfb, driven through WebKitWebDriver, with
// a small GTK drag source moved by xdotool standing in for another application's drag.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, sleep, until } from './webdriver.mjs';
import { geometry as windowGeometry, windowNamed } from './xwindows.mjs';

const program = process.env.TARNWICK_PROGRAM;
const launcher = process.env.TARNWICK_LAUNCHER;
const dragSource = process.env.TARNWICK_DRAG_SOURCE;

let driver;
let home;
let docs;
let session;
let pid;
let server;
let port;
const requests = [];  // paths the loopback server was asked for, in order
let viewer;           // the viewer's window handle

// The awaited value of `expression` in the current window's page.
async function inPage(expression) {
  const answer = await session.inPage(expression);
  assert.ok(answer.ok, `${expression}: ${answer.error}`);
  return answer.value;
}

const sync = (script) => session.sync(script);

// A page script that would read the document and write what it read next to it: what a
// hostile drop or address would do with the bridge. `marker` names the file it would write.
function hostileScript(marker) {
  const target = join(home, marker);
  return `__TARNWICK__.invoke('read_file', {path: ${JSON.stringify(join(docs, 'README.md'))}})` +
    `.then((text) => __TARNWICK__.invoke('write_file', {path: ${JSON.stringify(target)}, content: text}))`;
}

// The screen position of the centre of `selector` in the current window, which the window
// named `title` shows: its X window's place plus the web view's place below the menu bar.
async function screenPoint(title, selector) {
  const geometry = await windowGeometry(await windowNamed(title, { pid }));
  const box = await sync(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2, innerHeight];`);
  const top = Number(geometry.Y) + Number(geometry.HEIGHT) - box[2];
  return { x: Math.round(Number(geometry.X) + box[0]), y: Math.round(top + box[1]) };
}

// Drags what `offer` names (drag_source arguments) from the drag source's window to `to` with
// the pointer, as a person would, and answers the targets the drop asked the source for.
async function drag(offer, to) {
  const source = spawn(dragSource, ['1100', '40', ...offer], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  source.stdout.on('data', (chunk) => { out += chunk; });
  const ended = new Promise((resolve) => source.on('exit', resolve));
  try {
    await until('the drag source', () => out.includes('ready'), 10000);
    await sleep(200);
    const moves = [];
    for (let i = 1; i <= 8; i++) {
      const x = Math.round(1140 + (to.x - 1140) * i / 8);
      const y = Math.round(70 + (to.y - 70) * i / 8);
      moves.push('mousemove', String(x), String(y), 'sleep', '0.08');
    }
    // The pointer rests on the target a moment, as a hand does, so a busy machine has told the
    // target of the drag before it is dropped.
    const rest = ['mousemove', String(to.x + 2), String(to.y + 2), 'sleep', '0.2',
      'mousemove', String(to.x), String(to.y), 'sleep', '0.3'];
    execFileSync('xdotool', ['mousemove', '1140', '70', 'mousedown', '1', 'sleep', '0.1', 'mousemove', '1130', '75',
      'sleep', '0.1', ...moves, ...rest, 'mouseup', '1']);
    await Promise.race([ended, sleep(10000)]);
  } finally {
    source.kill();
  }
  // Anything the drop set going in the page has had its time.
  await sleep(700);
  return out.split('\n').filter((line) => line.startsWith('asked ')).map((line) => line.slice(6));
}

before(async () => {
  assert.ok(program && launcher && dragSource,
    'TARNWICK_PROGRAM, TARNWICK_LAUNCHER and TARNWICK_DRAG_SOURCE name the programs under test');
  home = mkdtempSync(join(tmpdir(), 'tarnwick-containment-e2e-'));
  docs = join(home, 'docs');
  mkdirSync(docs);
  mkdirSync(join(home, 'data'));
  writeFileSync(join(docs, 'README.md'), '# Contained\n\nA page that keeps to itself.\n');

  server = createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
    response.end('from the loopback server');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;

  driver = await Driver.start({
    TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data'), HOME: home,
  }, { cwd: docs });
  const pidFile = join(home, 'pid');
  session = await driver.session(launcher, [`--pid-file=${pidFile}`, 'README.md']);
  pid = Number(readFileSync(pidFile, 'utf8'));
  viewer = session.first;
  await session.waitFor('the document', 'document.querySelector("#markdown-content h1")?.textContent === "Contained"',
    20000);
}, { timeout: 120000 });

after(async () => {
  if (session) await session.end();
  if (pid) {
    try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
  }
  if (driver) driver.stop();
  if (server) server.close();
  if (home) rmSync(home, { recursive: true, force: true });
}, { timeout: 60000 });

test('an address dropped on a viewer or the editor\'s toolbar is neither run nor loaded', { timeout: 180000 }, async () => {
  const viewerUrl = await session.call('GET', '/url');
  const cases = [
    { name: 'javascript: on the document', marker: 'ran-document.txt', at: '#markdown-content' },
    { name: 'javascript: on the toolbar', marker: 'ran-toolbar.txt', at: '.toolbar-left' },
    { name: 'javascript: as plain text', marker: 'ran-text.txt', at: '#markdown-content', text: true },
    { name: 'another app page', uri: 'tarnwick://localhost/editor.html', at: '#markdown-content' },
    { name: 'a file', uri: `file://${join(docs, 'README.md')}`, at: '#markdown-content' },
    { name: 'a web page', uri: `http://127.0.0.1:${port}/dropped`, at: '#markdown-content' },
  ];
  for (const c of cases) {
    const uri = c.uri || `javascript:${hostileScript(c.marker)}`;
    const offer = c.text ? `--text=${uri}` : `--uri-list=${uri}`;
    const asked = await drag([offer], await screenPoint('^Tarnwick - README.md$', c.at));
    if (c.marker) assert.equal(existsSync(join(home, c.marker)), false, `${c.name}: the script ran (asked ${asked})`);
    assert.equal(await session.call('GET', '/url'), viewerUrl, c.name);
    assert.equal(await sync('return document.querySelector("#markdown-content h1")?.textContent;'), 'Contained', c.name);
    assert.equal(await inPage('__TARNWICK__.invoke("get_file_path_from_window_label")'), join(docs, 'README.md'));
  }
  assert.deepEqual(requests.filter((path) => path === '/dropped'), []);

  // The editor: text still drops into its text area; an address on its toolbar runs nothing.
  const before = await session.handles();
  await sync("document.getElementById('edit-btn').click(); return null;");
  const handles = await until('the editor window', async () => {
    const now = await session.handles();
    return now.length > before.length && now;
  });
  await session.switchTo(handles.find((h) => !before.includes(h)));
  await session.waitFor('the editor to load', "document.getElementById('editor-status').textContent === 'Loaded'");
  const editorUrl = await session.call('GET', '/url');
  await sync("const t = document.getElementById('editor-textarea'); t.focus(); t.setSelectionRange(0, 0); return null;");
  await drag(['--text=Dropped words. '], await screenPoint('^Tarnwick Editor', '#editor-textarea'));
  await session.waitFor('the dropped text', "document.getElementById('editor-textarea').value.includes('Dropped words.')");

  const asked = await drag([`--uri-list=javascript:${hostileScript('ran-editor.txt')}`],
    await screenPoint('^Tarnwick Editor', '.editor-toolbar'));
  assert.equal(existsSync(join(home, 'ran-editor.txt')), false, `the script ran in the editor (asked ${asked})`);
  assert.equal(await session.call('GET', '/url'), editorUrl);
  assert.equal(await sync("return !!document.getElementById('editor-textarea');"), true);
  await session.switchTo(viewer);
});

test('the page does not leave for another address, nor run a javascript: one', { timeout: 60000 }, async () => {
  await session.switchTo(viewer);
  const viewerUrl = await session.call('GET', '/url');
  for (const to of ['about:blank', 'tarnwick://localhost/editor.html', `http://127.0.0.1:${port}/navigated`,
    `javascript:${hostileScript('ran-location.txt')}`]) {
    await sync(`location.href = ${JSON.stringify(to)}; return null;`);
    await sleep(500);
    assert.equal(await session.call('GET', '/url'), viewerUrl, to);
    assert.equal(await sync('return document.querySelector("#markdown-content h1")?.textContent;'), 'Contained', to);
    assert.equal(await inPage('__TARNWICK__.invoke("get_file_path_from_window_label")'), join(docs, 'README.md'), to);
  }
  assert.equal(existsSync(join(home, 'ran-location.txt')), false, 'the javascript: address ran');
  assert.deepEqual(requests.filter((path) => path === '/navigated'), []);
});

test('the policy: no connection, inline script, evaluation, frame or object; images still load', { timeout: 60000 }, async () => {
  await session.switchTo(viewer);
  requests.length = 0;
  const origin = `http://127.0.0.1:${port}`;
  const outcome = await inPage(`(async () => {
    const settle = (promise) => promise.then(() => 'done', () => 'refused');
    const out = {};
    out.fetch = await settle(fetch('${origin}/fetch'));
    out.xhr = await new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.onload = () => resolve('done');
      x.onerror = () => resolve('refused');
      try { x.open('GET', '${origin}/xhr'); x.send(); } catch { resolve('refused'); }
    });
    out.socket = await new Promise((resolve) => {
      try {
        const s = new WebSocket('ws://127.0.0.1:${port}/socket');
        s.onopen = () => resolve('done');
        s.onerror = () => resolve('refused');
      } catch { resolve('refused'); }
    });
    out.events = await new Promise((resolve) => {
      try {
        const e = new EventSource('${origin}/events');
        e.onopen = () => resolve('done');
        e.onerror = () => { e.close(); resolve('refused'); };
      } catch { resolve('refused'); }
    });
    try { navigator.sendBeacon('${origin}/beacon', 'x'); } catch { /* refused */ }
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(script);
    out.inline = window.__inlineRan === true ? 'ran' : 'refused';
    try { out.eval = eval('1 + 1') === 2 ? 'ran' : 'refused'; } catch { out.eval = 'refused'; }
    try { out.function = new Function('return 2')() === 2 ? 'ran' : 'refused'; } catch { out.function = 'refused'; }
    const style = document.createElement('style');
    style.textContent = '#markdown-content { outline: 3px solid rgb(1, 2, 3); }';
    document.head.appendChild(style);
    out.style = getComputedStyle(document.getElementById('markdown-content')).outlineColor === 'rgb(1, 2, 3)'
      ? 'applied' : 'refused';
    style.remove();
    for (const [tag, attribute] of [['iframe', 'src'], ['object', 'data'], ['embed', 'src']]) {
      const element = document.createElement(tag);
      element.setAttribute(attribute, '${origin}/' + tag);
      document.body.appendChild(element);
    }
    const image = new Image();
    out.image = await new Promise((resolve) => {
      image.onload = () => resolve('loaded');
      image.onerror = () => resolve('requested');  // the server's answer is no picture
      image.src = '${origin}/image.png';
    });
    await new Promise((r) => setTimeout(r, 500));
    for (const tag of ['iframe', 'object', 'embed']) document.querySelector(tag).remove();
    return out;
  })()`);
  assert.deepEqual(outcome, {
    fetch: 'refused', xhr: 'refused', socket: 'refused', events: 'refused',
    inline: 'refused', eval: 'refused', function: 'refused', style: 'refused', image: 'requested',
  });
  // Only the image reached the server: it was there to be asked.
  assert.deepEqual(requests, ['/image.png']);
});
