// The viewer stylesheet, checked by computed style in Chromium.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const VARIABLES = {
  '--bg-color': ['#ffffff', '#0d1117', '#282a36'],
  '--text-color': ['#24292e', '#c9d1d9', '#f8f8f2'],
  '--border-color': ['#e1e4e8', '#30363d', '#44475a'],
  '--code-bg': ['#f6f8fa', '#161b22', '#44475a'],
  '--blockquote-color': ['#6a737d', '#8b949e', '#6272a4'],
  '--link-color': ['#0366d6', '#58a6ff', '#8be9fd'],
  '--table-border': ['#dfe2e5', '#30363d', '#44475a'],
  '--table-alt-bg': ['#f6f8fa', '#161b22', '#44475a'],
  '--toolbar-bg': ['#f6f8fa', '#161b22', '#21222c'],
  '--toolbar-border': ['#e1e4e8', '#30363d', '#44475a'],
  '--button-hover-bg': ['#e1e4e8', '#30363d', '#44475a'],
  '--kbd-bg': ['#fafbfc', '#161b22', '#44475a'],
  '--kbd-border': ['#d1d5da', '#30363d', '#6272a4'],
};
const COLUMN = { light: 0, dark: 1, drac: 2 };

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}

// A document with one of each rendered shape.
const DOC = [
  '<h1 id="h1">Title</h1><h2>Sub</h2><h6 id="h6">Small</h6>',
  '<p id="para">Text with <code id="inline">code</code> and <a id="link" href="https://e.com">a link</a>.</p>',
  '<pre id="plain-pre"><code id="plain-code">plain block\n</code></pre>',
  '<div class="highlight" id="hl"><pre id="hl-pre"><code id="hl-code" class="language-rust"><span class="source rust">',
  '<span class="keyword">fn</span> main() {}\n</span></code></pre></div><p id="after-hl">after</p>',
  '<blockquote id="quote"><p>quoted</p></blockquote>',
  '<table id="table"><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr><tr id="row2"><td>2</td></tr></tbody></table>',
  '<ul><li><input disabled="" type="checkbox"/> task</li></ul><p><del id="del">gone</del></p><hr id="hr">',
  '<p>Ref<sup class="footnote-reference" id="fnref"><a href="#">1</a></sup></p>',
  '<div class="footnote-definition" id="fndef"><sup class="footnote-definition-label">1</sup><p>Note</p></div>',
].join('');

const JSON_DOC = '<div class="highlight"><pre><code class="language-json">{\n  "a": 1\n}\n</code></pre></div>';
const TEXT_DOC = '<div class="markdown-body"><pre class="plain-text">one\ntwo\n' + 'x'.repeat(3000) + '\n</pre></div>';

async function styledView(options = {}, html = DOC) {
  const view = await openPage(browser, 'index.html', {
    ...options,
    answers: {
      get_file_path_from_window_label: { result: '/d/doc.md' },
      render_file_to_html: { result: html },
      ...(options.answers || {}),
    },
  });
  await view.idle();
  return view;
}

const style = (view, selector, props, pseudo) => view.page.evaluate(([sel, ps, pse]) => {
  const el = document.querySelector(sel);
  if (!el) throw new Error('no element ' + sel);
  const cs = getComputedStyle(el, pse || null);
  return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p).trim()]));
}, [selector, props, pseudo]);

const setTheme = (view, theme) => view.page.evaluate((t) => {
  if (t === null) document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', t);
}, theme);

describe('theme variables', () => {
  test('every variable under each theme and system preference', async () => {
    const view = await styledView();
    const rows = [
      { theme: null, scheme: 'light', column: 'light' },
      { theme: 'light', scheme: 'dark', column: 'light' },
      { theme: 'dark', scheme: 'light', column: 'dark' },
      { theme: 'drac', scheme: 'dark', column: 'drac' },
      { theme: 'system', scheme: 'light', column: 'light' },
      { theme: 'system', scheme: 'dark', column: 'dark' },
      { theme: 'Dark', scheme: 'dark', column: 'light' },
      { theme: 'solarized', scheme: 'light', column: 'light' },
    ];
    const names = Object.keys(VARIABLES);
    for (const row of rows) {
      await view.page.emulateMedia({ colorScheme: row.scheme });
      await setTheme(view, row.theme);
      const got = await style(view, 'html', names);
      const want = Object.fromEntries(names.map((n) => [n, VARIABLES[n][COLUMN[row.column]]]));
      assert.deepEqual(got, want, `data-theme ${row.theme} under a ${row.scheme} preference`);
      const body = await style(view, 'body', ['background-color', 'color']);
      assert.deepEqual(body, { 'background-color': rgb(want['--bg-color']), color: rgb(want['--text-color']) });
    }
    await view.close();
  });

  test('the theme options take their own theme\'s variables', async () => {
    const view = await styledView();
    await setTheme(view, 'light');
    await view.page.click('#theme-btn');
    const option = (t) => `.theme-option[data-theme="${t}"]`;
    assert.equal((await style(view, option('dark'), ['color'])).color, rgb('#c9d1d9'));
    assert.equal((await style(view, option('drac'), ['color'])).color, rgb('#f8f8f2'));
    assert.equal((await style(view, option('light'), ['color'])).color, rgb('#24292e'));
    // Readable in the light menu: each option on its own toolbar colour.
    assert.equal((await style(view, option('dark'), ['background-color']))['background-color'], rgb('#161b22'));
    assert.equal((await style(view, option('light'), ['background-color']))['background-color'], rgb('#f6f8fa'));
    await view.page.hover(option('dark'));
    assert.equal((await style(view, option('dark'), ['background-color']))['background-color'], rgb('#30363d'));
    await view.page.hover(option('drac'));
    assert.equal((await style(view, option('drac'), ['background-color']))['background-color'], rgb('#44475a'));

    // Active: the page's theme is drac, the check mark in the option's own link colour.
    await view.page.click(option('drac'));
    await view.idle();
    await view.page.click('#theme-btn');
    await view.page.mouse.move(0, 500);
    const active = await style(view, option('drac'), ['background-color', 'font-weight']);
    assert.deepEqual(active, { 'background-color': rgb('#44475a'), 'font-weight': '600' });
    const mark = await style(view, option('drac'), ['content', 'color', 'font-size'], '::after');
    assert.deepEqual(mark, { content: '"✓"', color: rgb('#8be9fd'), 'font-size': '12px' });
    // The light option inside a drac page follows the page around it.
    assert.equal((await style(view, option('light'), ['color'])).color, rgb('#f8f8f2'));
    assert.equal((await style(view, option('light'), ['content'], '::after')).content, 'none');
    await view.close();
  });

  // The host gives the light sheet for "system"; under a dark preference the page's code box is
  // dark, so the page asks for the dark sheet instead, and follows the preference as it changes.
  test('"system" highlights with the sheet of the colours in force, also when the preference changes', async () => {
    const view = await styledView({
      colorScheme: 'dark',
      answers: { get_syntax_css: (a) => ({ result: a.theme === 'dark' || a.theme === 'drac'
        ? '.keyword { color: #ff0000; }' : '.keyword { color: #0000ff; }' }) },
    });
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'system');
    const seen = async () => ({
      box: (await style(view, '#hl-pre', ['background-color']))['background-color'],
      keyword: (await style(view, '#hl-code .keyword', ['color'])).color,
      // Where no token rule applies, the page's text colour shows.
      text: (await style(view, '#hl-code', ['color'])).color,
    });
    const dark = { box: rgb('#161b22'), keyword: rgb('#ff0000'), text: rgb('#c9d1d9') };
    const light = { box: rgb('#f6f8fa'), keyword: rgb('#0000ff'), text: rgb('#24292e') };
    assert.deepEqual(await seen(), dark);
    // The page hears of a new preference at its next rendering step, not when the emulation
    // returns: a listener of the test's own, called after the page's, tells when it has.
    await view.page.evaluate(() => {
      window.changes = 0;
      matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => { window.changes += 1; });
    });
    for (const [i, [scheme, want]] of [['light', light], ['dark', dark], ['light', light]].entries()) {
      await view.page.emulateMedia({ colorScheme: scheme });
      await view.until((n) => window.changes === n, i + 1);
      await view.idle();
      assert.deepEqual(await seen(), want, `after a change to a ${scheme} preference`);
    }
    // Another theme no longer follows the preference.
    await view.page.click('#theme-btn');
    await view.page.click('.theme-option[data-theme="light"]');
    await view.idle();
    await view.page.emulateMedia({ colorScheme: 'dark' });
    await view.until(() => window.changes === 4);
    await view.idle();
    assert.deepEqual(await seen(), light, '"light" under a dark preference');
    await view.close();
  });

  test('the error text is #c00 in every theme', async () => {
    const view = await styledView({ answers: { render_file_to_html: { error: 'Invalid JSON: x' } } });
    for (const theme of ['light', 'dark', 'drac', 'system', 'other']) {
      await setTheme(view, theme);
      assert.equal((await style(view, '#markdown-content pre', ['color'])).color, rgb('#cc0000'), theme);
    }
    await view.close();
  });
});

describe('rendered documents', () => {
  test('code sizes, line heights and block spacing', async () => {
    const view = await styledView();
    const plain = await style(view, '#plain-code', ['font-size', 'display', 'background-color', 'padding-top']);
    const highlighted = await style(view, '#hl-code', ['font-size', 'background-color', 'padding-top']);
    assert.deepEqual(plain, { 'font-size': '11.56px', display: 'inline', 'background-color': 'rgba(0, 0, 0, 0)', 'padding-top': '0px' });
    assert.deepEqual(highlighted, { 'font-size': '13.6px', 'background-color': 'rgba(0, 0, 0, 0)', 'padding-top': '0px' });
    assert.equal((await style(view, '#inline', ['font-size']))['font-size'], '13.6px');
    assert.equal((await style(view, '#plain-pre', ['margin-bottom']))['margin-bottom'], '16px');
    assert.deepEqual(await style(view, '#hl-pre', ['margin-bottom', 'padding-top', 'line-height', 'font-size', 'border-radius']),
      { 'margin-bottom': '0px', 'padding-top': '16px', 'line-height': '19.72px', 'font-size': '13.6px', 'border-radius': '6px' });
    assert.deepEqual(await style(view, '#hl', ['margin-bottom', 'padding-top']), { 'margin-bottom': '16px', 'padding-top': '0px' });
    await view.close();
  });

  // Blocks keep the paragraphs' 16 px between them, a highlighted block (whose pre has no margin
  // of its own) as much as the others.
  test('code blocks in a row are as far apart as paragraphs', async () => {
    const fence = (id) => `<div class="highlight" id="${id}"><pre><code class="language-json">{}\n</code></pre></div>`;
    const view = await styledView({}, [
      '<p id="p1">one</p><p id="p2">two</p>',
      fence('f1'), fence('f2'), '<pre id="plain"><code>plain\n</code></pre>', fence('f3'), '<p id="p3">after</p>',
    ].join(''));
    const gaps = await view.page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      return [['p1', 'p2'], ['p2', 'f1'], ['f1', 'f2'], ['f2', 'plain'], ['plain', 'f3'], ['f3', 'p3']]
        .map(([a, b]) => `${a}-${b}: ${box(b).top - box(a).bottom}`);
    });
    assert.deepEqual(gaps, ['p1-p2: 16', 'p2-f1: 16', 'f1-f2: 16', 'f2-plain: 16', 'plain-f3: 16', 'f3-p3: 16']);
    await view.close();
  });

  test('JSON, YAML and text blocks resolve to a 19.72 px line height', async () => {
    for (const [html, selector] of [[JSON_DOC, '#markdown-content .highlight pre'],
      [JSON_DOC.replace('language-json', 'language-yaml'), '#markdown-content .highlight pre'],
      [TEXT_DOC, '#markdown-content pre.plain-text']]) {
      const view = await styledView({}, html);
      assert.equal((await style(view, selector, ['line-height']))['line-height'], '19.72px', selector);
      await view.close();
    }
  });

  // A file shown as one block is as tall as the file; were it a scrolling box of its own, the web
  // view would leave it blank beyond what it paints in one piece. The content wrapper scrolls it
  // sideways instead, and the block is as wide as its longest line, so that its background lies
  // under all of it. A fence in a Markdown document still scrolls by itself, also when it is the
  // document's only block. The kind comes from the end of the path, in any letter case.
  const WIDE = 'x'.repeat(3000);
  const WIDE_JSON = JSON_DOC.replace('"a": 1', `"${WIDE}": 1`);
  const blocks = [
    { name: 'a plain-text file', path: '/d/log.txt', html: TEXT_DOC, selector: 'pre.plain-text', whole: true, pads: ['16px', '16px'] },
    { name: 'a JSON file', path: '/d/data.JSON', html: WIDE_JSON, selector: '.highlight pre', whole: true },
    { name: 'a YAML file', path: '/d/conf.yml', html: WIDE_JSON.replace('language-json', 'language-yaml'),
      selector: '.highlight pre', whole: true },
    { name: 'a fence in a Markdown file', path: '/d/doc.md', html: `<p>Before</p>${WIDE_JSON}<p>After</p>`,
      selector: '.highlight pre', whole: false },
    { name: 'a Markdown file of one fence', path: '/d/only.md', html: WIDE_JSON, selector: '.highlight pre', whole: false },
    { name: 'a Markdown file without a suffix', path: '/d/json', html: WIDE_JSON, selector: '.highlight pre', whole: false },
  ];
  for (const { name, path, html, selector, whole, pads } of blocks) {
    test(`${name}: its long line is not wrapped, and ${whole ? 'the content wrapper' : 'the block'} scrolls sideways`, async () => {
      const view = await styledView({ answers: { get_file_path_from_window_label: { result: path } } }, html);
      const seen = await view.page.evaluate((sel) => {
        const pre = document.querySelector(`#markdown-content ${sel}`);
        const wrapper = document.querySelector('.content-wrapper');
        const inner = pre.parentElement;
        return {
          pads: [getComputedStyle(inner).paddingLeft, getComputedStyle(inner.parentElement).paddingLeft],
          // Only a scrolling box of its own takes a sideways offset.
          blockScrolls: (() => { pre.scrollLeft = 50; return pre.scrollLeft > 0; })(),
          blockOverflow: getComputedStyle(pre).overflowX,
          wrapperScrolls: wrapper.scrollWidth > wrapper.clientWidth,
          whiteSpace: getComputedStyle(pre).whiteSpace,
          oneLineTall: pre.getBoundingClientRect().height < 200,
          // Where the long line ends, measured from the block's right edge (inside its padding).
          lineEndToBoxEnd: (() => {
            const range = document.createRange();
            range.selectNodeContents(pre);
            const line = range.getBoundingClientRect();
            return Math.round(pre.getBoundingClientRect().right - parseFloat(getComputedStyle(pre).paddingRight) - line.right);
          })(),
        };
      }, selector);
      assert.equal(seen.whiteSpace, 'pre');
      assert.ok(seen.oneLineTall || !whole, 'the long line is not wrapped');
      if (pads) assert.deepEqual(seen.pads, pads, 'a plain-text file is padded twice');
      assert.deepEqual([seen.blockScrolls, seen.blockOverflow, seen.wrapperScrolls],
        whole ? [false, 'visible', true] : [true, 'auto', false]);
      // The whole file's block ends where its longest line does; a scrolling block clips it.
      if (whole) assert.equal(seen.lineEndToBoxEnd, 0, 'the long line ends inside the block');
      await view.close();
    });
  }

  // A short file's block spans the page, as any block does.
  test('a whole file of short lines: its block is as wide as the page', async () => {
    for (const [path, html, selector] of [['/d/a.json', JSON_DOC, '.highlight pre'], ['/d/a.txt', TEXT_DOC.replace('x'.repeat(3000), 'x'), 'pre.plain-text']]) {
      const view = await styledView({ answers: { get_file_path_from_window_label: { result: path } } }, html);
      const widths = await view.page.evaluate((sel) => {
        const pre = document.querySelector(`#markdown-content ${sel}`);
        return [pre.getBoundingClientRect().width, pre.parentElement.clientWidth
          - parseFloat(getComputedStyle(pre.parentElement).paddingLeft) - parseFloat(getComputedStyle(pre.parentElement).paddingRight)];
      }, selector);
      assert.equal(widths[0], widths[1], path);
      await view.close();
    }
  });

  // Open moves a viewer from one kind of file to another: the rule goes with the document.
  test('opening a Markdown file of one fence after a JSON file gives the fence its own scrolling', async () => {
    const view = await styledView({
      answers: {
        get_file_path_from_window_label: { result: '/d/a.json' },
        open_file_dialog: { result: '/d/b.md' },
        render_file_to_html: (args) => ({ result: args.path.endsWith('.md')
          ? '<div class="highlight"><pre><code class="language-json">{"' + 'y'.repeat(3000) + '": 1}\n</code></pre></div>'
          : '<div class="highlight"><pre><code class="language-json">{"' + 'x'.repeat(3000) + '": 1}\n</code></pre></div>' }),
      },
    }, undefined);
    const overflow = () => view.page.evaluate(() => getComputedStyle(document.querySelector('#markdown-content .highlight pre')).overflowX);
    assert.equal(await overflow(), 'visible');
    await view.page.keyboard.press('Control+o');
    await view.idle();
    assert.ok(await view.page.evaluate(() => document.getElementById('markdown-content').textContent.includes('yyy')));
    assert.equal(await overflow(), 'auto');
    await view.close();
  });

  test('under the page\'s policy a column keeps the alignment the renderer wrote; other inline styles stay off', async () => {
    // The renderer's own cells, as it writes them, and an attribute it never writes.
    const view = await styledView({}, '<table><thead><tr><th style="text-align: left">l</th>'
      + '<th style="text-align: center">c</th><th style="text-align: right">r</th><th>none</th></tr></thead>'
      + '<tbody><tr><td style="text-align: left">1</td><td style="text-align: center">2</td>'
      + '<td style="text-align: right">3</td><td>4</td></tr></tbody></table>'
      + '<p id="styled" style="color: rgb(1, 2, 3)">x</p>');
    const aligned = await view.page.$$eval('#markdown-content th, #markdown-content td',
      (cells) => cells.map((cell) => getComputedStyle(cell).textAlign));
    assert.deepEqual(aligned, ['left', 'center', 'right', 'center', 'left', 'center', 'right', 'start']);
    assert.notEqual((await style(view, '#styled', ['color'])).color, 'rgb(1, 2, 3)');
    await view.close();
  });

  test('headings, quotes, tables, rules, footnotes', async () => {
    const view = await styledView();
    assert.deepEqual(await style(view, '#h1', ['font-size', 'margin-top', 'border-bottom-width', 'line-height', 'font-weight']),
      { 'font-size': '32px', 'margin-top': '24px', 'border-bottom-width': '1px', 'line-height': '40px', 'font-weight': '600' });
    assert.equal((await style(view, '#h6', ['color'])).color, rgb('#6a737d'));
    assert.deepEqual(await style(view, '#link', ['color', 'text-decoration-line']),
      { color: rgb('#0366d6'), 'text-decoration-line': 'none' });
    assert.deepEqual(await style(view, '#quote', ['border-left-width', 'color', 'margin-bottom']),
      { 'border-left-width': '4px', color: rgb('#6a737d'), 'margin-bottom': '16px' });
    assert.equal((await style(view, '#quote p', ['margin-bottom']))['margin-bottom'], '0px');
    assert.deepEqual(await style(view, '#table', ['display', 'border-collapse']), { display: 'block', 'border-collapse': 'collapse' });
    assert.equal((await style(view, '#row2', ['background-color']))['background-color'], rgb('#f6f8fa'));
    assert.deepEqual(await style(view, '#table td', ['padding-left', 'border-top-color']),
      { 'padding-left': '13px', 'border-top-color': rgb('#dfe2e5') });
    assert.deepEqual(await style(view, '#hr', ['height', 'margin-top', 'background-color']),
      { height: '4px', 'margin-top': '24px', 'background-color': rgb('#e1e4e8') });
    assert.equal((await style(view, '#del', ['text-decoration-line']))['text-decoration-line'], 'line-through');
    assert.deepEqual(await style(view, '#fnref', ['font-size', 'vertical-align']), { 'font-size': '12px', 'vertical-align': 'super' });
    await view.page.hover('#fnref a');
    assert.equal((await style(view, '#fnref a', ['text-decoration-line']))['text-decoration-line'], 'none');
    assert.equal((await style(view, '#fndef p', ['display'])).display, 'inline');
    const box = await style(view, '#markdown-content input', ['margin-right', 'font-size', 'vertical-align']);
    assert.ok(Math.abs(parseFloat(box['margin-right']) - parseFloat(box['font-size']) / 2) < 0.01, '0.5em of the check box');
    assert.equal(box['vertical-align'], 'middle');
    await view.close();
  });

  test('the welcome message', async () => {
    const view = await openPage(browser, 'index.html');
    await view.idle();
    assert.deepEqual(await style(view, '.welcome-message h1',
      ['font-size', 'font-weight', 'margin-bottom', 'margin-top', 'border-bottom-width', 'padding-bottom', 'line-height']),
    { 'font-size': '48px', 'font-weight': '600', 'margin-bottom': '16px', 'margin-top': '24px',
      'border-bottom-width': '1px', 'padding-bottom': '14.4px', 'line-height': '60px' });
    assert.deepEqual(await style(view, '.welcome-message p', ['font-size', 'margin-top', 'margin-bottom', 'margin-left', 'color']),
      { 'font-size': '18px', 'margin-top': '8px', 'margin-bottom': '8px', 'margin-left': '0px', color: rgb('#6a737d') });
    assert.deepEqual(await style(view, '.welcome-message kbd', ['font-size', 'line-height', 'display', 'background-color', 'box-shadow']),
      { 'font-size': '14px', 'line-height': '10px', 'display': 'inline-block', 'background-color': rgb('#fafbfc'),
        'box-shadow': `${rgb('#d1d5da')} 0px -1px 0px 0px inset` });
    assert.equal(await view.page.textContent('.welcome-message p:last-child'), 'Use Ctrl+O to open a file.');
    await view.close();
  });
});

describe('layout', () => {
  test('the badge sits at the top right of the Refresh button as a 12 px red circle', async () => {
    const view = await styledView();
    await view.emit('file-changed', null);
    const box = await view.page.evaluate(() => {
      const button = document.getElementById('refresh-btn');
      const b = button.getBoundingClientRect();
      const i = document.getElementById('refresh-indicator').getBoundingClientRect();
      // Measured from the button's padding box, inside its 1 px border.
      return { top: i.top - b.top - button.clientTop, right: b.right - button.clientLeft - i.right,
        width: i.width, height: i.height };
    });
    assert.deepEqual(box, { top: 4, right: 4, width: 12, height: 12 });
    assert.deepEqual(await style(view, '#refresh-indicator', ['background-color', 'color', 'border-top-left-radius']),
      { 'background-color': rgb('#ff6b6b'), color: rgb('#ffffff'), 'border-top-left-radius': '50%' });
    await view.close();
  });

  test('the body never scrolls; the content wrapper does', async () => {
    const view = await styledView({}, '<p>' + '<br>'.repeat(250) + '</p>');
    const sizes = await view.page.evaluate(() => ({
      body: document.scrollingElement.scrollHeight <= innerHeight,
      wrapper: document.querySelector('.content-wrapper').scrollHeight > document.querySelector('.content-wrapper').clientHeight,
      overflow: getComputedStyle(document.body).overflow,
    }));
    assert.deepEqual(sizes, { body: true, wrapper: true, overflow: 'hidden' });
    await view.close();
  });

  test('the find overlay covers the right end of the toolbar, above the theme menu', async () => {
    const view = await styledView();
    await view.page.keyboard.press('Control+f');
    const o = await view.page.evaluate(() => {
      const r = document.querySelector('.find-overlay').getBoundingClientRect();
      const edit = document.getElementById('edit-btn').getBoundingClientRect();
      return { top: r.top, right: innerWidth - r.right, coversEdit: r.left <= edit.left && r.bottom >= edit.top };
    });
    assert.deepEqual(o, { top: 8, right: 12, coversEdit: true });
    assert.equal((await style(view, '.find-overlay', ['z-index']))['z-index'], '1100');
    assert.equal((await style(view, '.theme-menu', ['z-index']))['z-index'], '1000');
    await view.close();
  });

  test('narrow windows from 768 px down', async () => {
    for (const [width, narrow] of [[768, true], [769, false]]) {
      const view = await styledView({ viewport: { width, height: 600 } });
      const want = narrow
        ? { wrapper: '16px', body: '8px', btn: ['4px', '8px', '12px'], gap: '4px' }
        : { wrapper: '32px', body: '16px', btn: ['6px', '12px', '14px'], gap: '8px' };
      assert.equal((await style(view, '.content-wrapper', ['padding-top']))['padding-top'], want.wrapper, String(width));
      assert.equal((await style(view, '#markdown-content', ['padding-left']))['padding-left'], want.body, String(width));
      const btn = await style(view, '#open-btn', ['padding-top', 'padding-left', 'font-size']);
      assert.deepEqual(Object.values(btn), want.btn, String(width));
      assert.equal((await style(view, '.toolbar-buttons', ['column-gap']))['column-gap'], want.gap, String(width));
      await view.close();
    }
  });

  test('print: no toolbar or menu, the document at full width and length', async () => {
    const view = await styledView({}, '<p>x</p><p>' + '<br>'.repeat(250) + '</p>');
    await view.page.click('#theme-btn');
    await view.page.emulateMedia({ media: 'print' });
    assert.equal((await style(view, '.toolbar', ['display'])).display, 'none');
    assert.equal((await style(view, '#theme-menu', ['display'])).display, 'none');
    assert.deepEqual(await style(view, 'body', ['overflow', 'height']).then((s) => s.overflow), 'visible');
    assert.deepEqual(await style(view, '.content-wrapper', ['padding-top', 'overflow-y']), { 'padding-top': '0px', 'overflow-y': 'visible' });
    assert.deepEqual(await style(view, '#markdown-content', ['max-width', 'padding-left']), { 'max-width': 'none', 'padding-left': '0px' });
    assert.ok(await view.page.evaluate(() => document.body.getBoundingClientRect().height > 5000), 'the body grows');
    await view.close();
  });

  test('more contrast: 2 px borders on the toolbar buttons and the theme menu', async () => {
    const view = await styledView();
    await view.page.emulateMedia({ contrast: 'more' });
    await view.page.waitForTimeout(400);  // the buttons ease every property over 0.2 s
    assert.equal((await style(view, '#open-btn', ['border-top-width']))['border-top-width'], '2px');
    assert.equal((await style(view, '#theme-menu', ['border-top-width']))['border-top-width'], '2px');
    await view.page.emulateMedia({ contrast: 'no-preference' });
    await view.page.waitForTimeout(400);
    assert.equal((await style(view, '#open-btn', ['border-top-width']))['border-top-width'], '1px');
    await view.close();
  });

  test('toolbar buttons: disabled, hovered', async () => {
    const view = await styledView({ answers: { is_writable: { result: false } } });
    await view.page.waitForTimeout(400);  // the buttons ease every property over 0.2 s
    assert.deepEqual(await style(view, '#edit-btn', ['opacity', 'pointer-events']), { opacity: '0.5', 'pointer-events': 'none' });
    await view.page.hover('#open-btn');
    await view.page.waitForTimeout(300);
    assert.deepEqual(await style(view, '#open-btn', ['background-color', 'border-top-color']),
      { 'background-color': rgb('#e1e4e8'), 'border-top-color': rgb('#e1e4e8') });
    assert.deepEqual(await style(view, '#open-btn svg', ['width', 'height']), { width: '16px', height: '16px' });
    await view.close();
  });
});
