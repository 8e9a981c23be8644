// boardsim's front panel in headless Chromium, driven by playwright-core.
//
//   node browser_test.js CASE BOARDSIM BOARD_IMAGE_DIR CHROMIUM TEST_IMAGE_DIR NM
//
// CASE is one of the names in `cases` at the end. Exit status 77 (skipped)
// when Chromium is missing or cannot start. PANEL_SCREENSHOT=FILE.png makes
// the phrasegen case save a picture of the panel; PANEL_SCREENSHOT_DIR=DIR
// makes the stepping and exit cases save the paused and the final view.
'use strict';

const { spawn } = require('child_process');
const started = [];
process.on('exit', () => started.forEach((p) => p.exitCode === null && p.kill('SIGKILL')));
const http = require('http');
const path = require('path');

const [caseName, boardsim, imageDir, chromiumPath, testImageDir, nm] = process.argv.slice(2);
const floodImage = path.join(testImageDir, 'panel_flood.elf');
const probeImage = path.join(testImageDir, 'panel_probe.elf');
const fs = require('fs');
const os = require('os');
const { execFileSync } = require('child_process');
const kTimeout = 90000;  // generous: CI machines may be small and loaded

function skip(why) {
  console.log('SKIP: ' + why);
  process.exit(77);
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Starts boardsim with the panel and resolves once it printed the address.
// `fdLimit`: run it with at most that many open files.
function startBoardsim(image, extraArgs = [], fdLimit = 0) {
  const args = ['--panel', '0', ...extraArgs, path.isAbsolute(image) ? image : path.join(imageDir, image)];
  const proc = fdLimit ? spawn('sh', ['-c', `ulimit -n ${fdLimit} && exec "$0" "$@"`, boardsim, ...args],
                               { stdio: ['ignore', 'pipe', 'pipe'] })
                       : spawn(boardsim, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  started.push(proc);
  const run = { proc, stdout: Buffer.alloc(0), stderr: '' };
  run.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  proc.stdout.on('data', (d) => { run.stdout = Buffer.concat([run.stdout, d]); });
  return new Promise((resolve, reject) => {
    proc.stderr.on('data', (d) => {
      run.stderr += d.toString();
      const m = run.stderr.match(/front panel at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/);
      if (m && !run.url) {
        run.url = m[1];
        run.port = Number(m[2]);
        run.token = m[3];
        resolve(run);
      }
    });
    run.exited.then(({ code }) => reject(new Error('boardsim ended early with ' + code + ': ' + run.stderr)));
  });
}

async function launchBrowser() {
  if (!chromiumPath || chromiumPath.endsWith('NOTFOUND')) skip('Chromium was not found (Debian package chromium)');
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch (e) {
    throw new Error('playwright-core is not installed in the build tree: ' + e.message);
  }
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  try {
    return await chromium.launch({ executablePath: chromiumPath, args, headless: true, timeout: 60000 });
  } catch (e) {
    skip('Chromium cannot start here: ' + e.message.split('\n')[0]);
  }
}

async function openPanel(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 780 } });
  page.setDefaultTimeout(kTimeout);
  await page.goto(url);
  // A short program may already have ended and closed the connection.
  await page.waitForFunction(() => document.getElementById('connection').textContent !== 'not connected');
  return page;
}

const instructions = (page) => page.$eval('#instructions', (e) => Number(e.dataset.value));
const ledHex = (page) => page.textContent('#led-hex');
const terminalText = (page) => page.evaluate(() => window.boardsimPanel.terminalText());
const waitRunState = (page, state) =>
  page.waitForFunction((s) => document.getElementById('run-state').textContent === s, state);

// The lamps that are lit, as a number (bit 31 is the left lamp).
const litLamps = (page) =>
  page.$$eval('#led .lamp', (lamps) => lamps.reduce((v, l) => (l.classList.contains('on') ? v | (1 << Number(l.dataset.bit)) : v), 0) >>> 0);

async function stepOnce(page) {
  const before = await instructions(page);
  await page.click('#step');
  await page.waitForFunction((n) => Number(document.getElementById('instructions').dataset.value) !== n, before);
  return { before, after: await instructions(page) };
}

// A plain HTTP request; resolves with the status (101 for a WebSocket handshake).
function request(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, headers });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
    req.on('error', reject);
    req.end();
  });
}

function websocketHeaders(port, origin) {
  const h = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
              'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Host: '127.0.0.1:' + port };
  if (origin) h.Origin = origin;
  return h;
}

// In a page: tries a WebSocket and tells whether it opened.
const tryWebSocket = (page, url) =>
  page.evaluate((u) => new Promise((resolve) => {
    const ws = new WebSocket(u);
    ws.onopen = () => { ws.close(); resolve('open'); };
    ws.onerror = () => resolve('refused');
  }), url);

async function cachetestCase(browser) {
  const run = await startBoardsim('cachetest.elf');
  const page = await openPanel(browser, run.url);
  await waitRunState(page, 'running');
  await page.click('#pause');
  await waitRunState(page, 'paused');
  await page.click('#reset');
  await page.waitForFunction(() => document.getElementById('led-hex').textContent === '0x00000000' &&
                                   document.getElementById('pc').textContent === '0x40000000');
  // Step until the port test's result is on the LEDs and the sweep has counted to 2.
  const shown = ['0x00000000'];
  for (let i = 0; i < 2000 && shown[shown.length - 1] !== '0x00000002'; ++i) {
    const { before, after } = await stepOnce(page);
    check(after === before + 1, `one step went from ${before} to ${after} instructions`);
    const hex = await ledHex(page);
    if (hex === shown[shown.length - 1]) continue;
    shown.push(hex);
    if (hex === '0x78563412') {
      check(await litLamps(page) === 0x78563412, 'the lamps do not show 0x78563412');
    }
  }
  const expected = ['0x00000000', '0x00000012', '0x00003412', '0x00563412', '0x78563412',
                    '0x00000000', '0x00000001', '0x00000002'];
  check(JSON.stringify(shown) === JSON.stringify(expected), 'the LEDs showed ' + shown.join(' '));
  check(await litLamps(page) === 2, 'the lamps do not show 2');
  // Running at full speed, the sweep keeps counting within one pass.
  await page.click('#continue');
  await waitRunState(page, 'running');
  const values = new Set();
  while (values.size < 5) {
    await page.waitForFunction((old) => document.getElementById('led-hex').textContent !== old, await ledHex(page));
    const v = parseInt(await ledHex(page), 16);
    check(v < 262143, 'the sweep showed ' + v.toString(16));
    values.add(v);
  }
  await page.waitForFunction(() => /million/.test(document.getElementById('ips').textContent));
  // Closing the page does not stop the run; a new page sees it go on.
  await page.close();
  const again = await openPanel(browser, run.url);
  await waitRunState(again, 'running');
  const n = await instructions(again);
  await again.waitForFunction((old) => Number(document.getElementById('instructions').dataset.value) > old, n);
  run.proc.kill('SIGINT');
  const { code } = await run.exited;
  check(code === 130, 'boardsim ended with ' + code + ' after SIGINT');
  await again.waitForFunction(() => /exit status 130/.test(document.getElementById('end').textContent) ||
                                    document.getElementById('connection').textContent === 'connection closed');
}

const kUmlaut = /[äöüßÄÖÜ]/;

async function phrasegenCase(browser) {
  const run = await startBoardsim('phrasegen.elf');
  const page = await openPanel(browser, run.url);
  await page.waitForFunction(() => /Weiter mit beliebiger Taste!/.test(window.boardsimPanel.terminalText()));
  check(await page.evaluate(() => window.boardsimPanel.terminalKind) === 'xterm', 'the page has no xterm.js');
  let text = await terminalText(page);
  check(text.includes('Für die Texte ist Ihr Computer verantwortlich'), 'the banner is not shown right:\n' + text);
  check(!/[\ufffd]|Ã/.test(text), 'the terminal shows broken characters:\n' + text);
  await page.click('#terminal');
  let sentence = null;
  for (let keys = 0; keys < 40 && !sentence; ++keys) {
    const before = text.trimEnd().length;
    await page.keyboard.type('a');
    await page.waitForFunction((n) => window.boardsimPanel.terminalText().trimEnd().length > n, before);
    await page.waitForFunction(() => /[.!?]\s*$/.test(window.boardsimPanel.terminalText().trimEnd()));
    text = await terminalText(page);
    const lines = text.trimEnd().split('\n').filter((l) => l.trim() !== '');
    const last = lines[lines.length - 1];
    if (kUmlaut.test(last)) sentence = last;
  }
  check(sentence, 'no sentence with an umlaut in 40 keys:\n' + text);
  if (process.env.PANEL_SCREENSHOT) {
    await page.screenshot({ path: process.env.PANEL_SCREENSHOT, clip: { x: 0, y: 0, width: 740, height: 765 } });
  }
  check(!/[\ufffd]|Ã/.test(text), 'the terminal shows broken characters:\n' + text);
  await page.keyboard.type('x');
  await page.waitForFunction(() => /exit status 0/.test(document.getElementById('end').textContent));
  text = await terminalText(page);
  check(text.trimEnd().endsWith('Das ist das Ende!'), 'the dialogue does not end on x:\n' + text);
  const { code } = await run.exited;
  check(code === 0, 'boardsim ended with ' + code);
  // Standard output got the same bytes, in ISO-8859-1.
  check(run.stdout.includes(Buffer.from(sentence, 'latin1')), 'standard output lacks: ' + sentence);
  console.log('sentence with umlauts: ' + sentence);
}

async function controlsCase(browser) {
  const run = await startBoardsim('cachetest.elf', ['--panel-start']);
  const page = await openPanel(browser, run.url);
  await waitRunState(page, 'running');
  await page.waitForTimeout(200);
  check(await page.isHidden('#waiting'), 'a guest that never reads the UART shows as waiting for input');
  await page.click('#pause');
  await waitRunState(page, 'paused');
  const paused = await instructions(page);
  const time = await page.textContent('#virtual-time');
  check(/^\d+\.\d{9} s$/.test(time), 'the virtual time reads ' + time);
  await page.waitForTimeout(300);
  check(await instructions(page) === paused, 'the counter moved while paused');
  for (let i = 0; i < 3; ++i) {
    const timeBefore = parseFloat(await page.textContent('#virtual-time'));
    const { before, after } = await stepOnce(page);
    check(after === before + 1, `a step changed the counter from ${before} to ${after}`);
    check(parseFloat(await page.textContent('#virtual-time')) > timeBefore, 'a step did not move the virtual time');
  }
  // A page that connects while the board is paused sees it at once.
  const second = await openPanel(browser, run.url);
  await waitRunState(second, 'paused');
  check(await instructions(second) === await instructions(page), 'the second page shows other counters');
  await second.close();
  await page.fill('#step-count', '1000');
  const { before, after } = await stepOnce(page);
  check(after === before + 1000, `a step of 1000 changed the counter from ${before} to ${after}`);
  check(await page.textContent('#virtual-time') !== time, 'the virtual time did not move');
  await page.click('#continue');
  await waitRunState(page, 'running');
  await page.waitForFunction((n) => Number(document.getElementById('instructions').dataset.value) > n + 1000000, after);
  run.proc.kill('SIGINT');
  await run.exited;
}

async function accessCase(browser) {
  const run = await startBoardsim('phrasegen.elf');
  const { port, token } = run;
  const own = 'http://127.0.0.1:' + port;
  const refused = [
    ['/', {}], ['/?token=' + 'a'.repeat(64), {}], ['/xterm.js', {}], ['/panel.js?token=' + token.slice(1), {}],
    ['/?token=' + token, { Host: 'attacker.example:' + port }],
    ['/?token=' + token, { Origin: 'http://attacker.example' }],
    ['/ws', websocketHeaders(port, own)],
    ['/ws?token=' + token, websocketHeaders(port, null)],
    ['/ws?token=' + token, websocketHeaders(port, 'http://127.0.0.1:' + (port + 1))],
  ];
  for (const [target, headers] of refused) {
    const status = await request(port, target, headers);
    check(status === 403, `${target} ${JSON.stringify(headers)} gave ${status}, not 403`);
  }
  check(await request(port, '/xterm.js?token=' + token) === 200, 'the page\'s files are not served with the token');

  const page = await openPanel(browser, run.url);
  await page.waitForFunction(() => /Weiter mit beliebiger Taste!/.test(window.boardsimPanel.terminalText()));
  // A second page without the token: refused, and its sockets are too, even from the panel's own origin.
  const intruder = await browser.newPage();
  const response = await intruder.goto(own + '/');
  check(response.status() === 403, 'the page without a token gave ' + response.status());
  check(await tryWebSocket(intruder, 'ws://127.0.0.1:' + port + '/ws') === 'refused', 'a socket without token opened');
  check(await tryWebSocket(intruder, 'ws://127.0.0.1:' + port + '/ws?token=' + 'b'.repeat(64)) === 'refused',
        'a socket with a wrong token opened');
  // A page of another origin that knows the token is refused too.
  const other = http.createServer((req, res) => res.end('<p>elsewhere</p>'));
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  const foreign = await browser.newPage();
  await foreign.goto('http://127.0.0.1:' + other.address().port + '/');
  check(await tryWebSocket(foreign, 'ws://127.0.0.1:' + port + '/ws?token=' + token) === 'refused',
        'a socket from a foreign origin opened');
  other.close();
  // Malformed and oversized messages on an authenticated socket are dropped; the run goes on.
  await page.evaluate(() => new Promise((resolve) => {
    const ws = new WebSocket('ws://' + location.host + '/ws' + location.search);
    ws.onopen = () => {
      ws.send('bogus');
      ws.send('key ' + '61'.repeat(2000));
      ws.send(new Uint8Array([1, 2, 3]));
      ws.close();
      resolve();
    };
  }));
  // The first page's keyboard still works, and nothing else was typed.
  await page.click('#terminal');
  const before = (await terminalText(page)).trimEnd().length;
  await page.keyboard.type('q');
  await page.waitForFunction((n) => /[.!?]\s*$/.test(window.boardsimPanel.terminalText().trimEnd()) &&
                                    window.boardsimPanel.terminalText().trimEnd().length > n, before);
  await page.keyboard.type('x');
  await page.waitForFunction(() => /exit status 0/.test(document.getElementById('end').textContent));
  const text = await terminalText(page);
  const sentences = text.split('\n').filter((l) => /[.!?]\s*$/.test(l) && !/Taste!|eingeben!|verantwortlich/.test(l));
  check(sentences.length === 2, 'expected one sentence and the end, got:\n' + sentences.join('\n'));
  await run.exited;
  for (const what of ['a request without the right access token', 'a request from a page the panel did not serve',
                      'a request for another host name', 'a malformed panel message', 'a binary panel message',
                      'an oversized panel message']) {
    const count = run.stderr.split(what).length - 1;
    check(count === 1, `"${what}" was logged ${count} times:\n${run.stderr}`);
  }
}

// The runtime's display test writes "a", 0x1e4 (shown as its low byte, ä), a
// new line, "b", and clears that line again.
async function displayCase(browser) {
  const run = await startBoardsim('rt_display.elf');
  const page = await openPanel(browser, run.url);
  await page.waitForFunction(() => /exit status 0/.test(document.getElementById('end').textContent));
  const lines = (await page.textContent('#display')).split('\n').map((l) => l.trimEnd());
  check(JSON.stringify(lines) === JSON.stringify(['aä', '', '', '']), 'the display shows ' + JSON.stringify(lines));
  check((await run.exited).code === 0, 'boardsim did not end with status 0');
}

// A guest that prints without pause: a page that comes late is told what it
// missed, then keeps up, and the controls still answer.
async function floodCase(browser) {
  const run = await startBoardsim(floodImage, ['--panel-start']);
  while (run.stdout.length < 1024 * 1024) await new Promise((r) => setTimeout(r, 50));
  const page = await openPanel(browser, run.url);
  await page.waitForFunction(() => window.boardsimPanel.skippedBytes() > 0);
  // Under the flood the page still answers a click: paused within a few seconds at most.
  const clicked = Date.now();
  await page.click('#pause');
  await page.waitForFunction(() => document.getElementById('run-state').textContent === 'paused', null, { timeout: 5000 });
  console.log('paused ' + (Date.now() - clicked) + ' ms after the click');
  const n = await instructions(page);
  const { after } = await stepOnce(page);
  check(after === n + 1, `a step in the flood went from ${n} to ${after}`);
  const lines = (await terminalText(page)).trimEnd().split('\n').slice(-3);
  check(lines.every((l) => /^A{0,3}$/.test(l.trimEnd())), 'the terminal ends with ' + JSON.stringify(lines));
  run.proc.kill('SIGINT');
  check((await run.exited).code === 130, 'boardsim did not end on SIGINT');
}


// ---- The probe program (tests/board/probe.cpp): underscores, echo, lines, exit.

const probeReady = (page) => page.waitForFunction(() => /panel probe ready/.test(window.boardsimPanel.terminalText()));
const stdoutText = (run) => run.stdout.toString('latin1');
const waitFor = async (what, condition, ms = kTimeout) => {
  const until = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
};

// The symbols of an image with their sizes, from nm.
function symbols(image) {
  const table = {};
  for (const line of execFileSync(nm, ['-S', image]).toString().split('\n')) {
    const m = line.match(/^([0-9a-f]{8})(?: ([0-9a-f]{8}))? \w (\S+)$/);
    if (m) table[m[3]] = { addr: parseInt(m[1], 16), size: m[2] ? parseInt(m[2], 16) : 0 };
  }
  return table;
}

async function typeKeys(page, text) {
  await page.click('#terminal');
  await page.keyboard.type(text);
}

// A paste into the terminal as the browser delivers one.
const paste = (page, text) => page.evaluate((t) => {
  const target = document.querySelector('#terminal textarea') || document.querySelector('#terminal pre');
  const data = new DataTransfer();
  data.setData('text/plain', t);
  target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
}, text);

// Printable ISO-8859-1 text without line ends, the same in every run.
function sampleText(length, seed) {
  let x = seed;
  let text = '';
  for (let i = 0; i < length; ++i) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    const code = 0x20 + (x >> 8) % 0x5f;
    text += String.fromCharCode(i % 97 === 50 ? 0xe4 + (x % 3) : code);
  }
  return text;
}

function saveShot(page, name, clip) {
  const dir = process.env.PANEL_SCREENSHOT_DIR;
  return dir ? page.screenshot({ path: path.join(dir, name), fullPage: !clip, clip }) : null;
}

// The lit pixels of each pixel row in a part of the page, counted in the page.
async function litRows(page, clip) {
  const png = (await page.screenshot({ clip })).toString('base64');
  return page.evaluate((data) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const px = ctx.getImageData(0, 0, img.width, img.height).data;
      const rows = [];
      for (let y = 0; y < img.height; ++y) {
        let lit = 0;
        for (let x = 0; x < img.width; ++x) {
          const i = (y * img.width + x) * 4;
          if (px[i] + px[i + 1] + px[i + 2] > 300) ++lit;
        }
        rows.push(lit / img.width);
      }
      resolve(rows);
    };
    img.src = 'data:image/png;base64,' + data;
  }), png);
}

// The page itself: a non-ASCII image name, underscores at every text size,
// controls by role and name, reachable with Tab, and the shortcuts.
async function pageCase(browser) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panel-'));
  const name = 'prüfung-测试.elf';
  fs.copyFileSync(probeImage, path.join(dir, name));
  const run = await startBoardsim(path.join(dir, name));
  const page = await openPanel(browser, run.url);
  await probeReady(page);
  check(await page.textContent('#image') === name, 'the image name reads ' + await page.textContent('#image'));
  check(await page.title() === 'boardsim: ' + name, 'the title reads ' + await page.title());

  // Each underscore run is a solid line of lit pixels inside its row at every size.
  for (const size of await page.evaluate(() => window.boardsimPanel.fontSizes)) {
    await page.evaluate((s) => window.boardsimPanel.setFontSize(s), size);
    await page.waitForTimeout(100);
    const box = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('#terminal .xterm-rows > div')];
      const row = rows.find((r) => r.textContent.includes('ready: ____'));
      const r = row.getBoundingClientRect();
      const cell = r.width / 80;
      const col = row.textContent.indexOf('____');
      return { x: r.left + col * cell, y: r.top, width: 4 * cell, height: r.height };
    });
    const rows = await litRows(page, box);
    const solid = rows.filter((f) => f > 0.9).length;
    check(solid >= 1, `at ${size} px no pixel row of "____" is lit across: ${rows.map((f) => f.toFixed(2)).join(' ')}`);
  }
  await page.evaluate(() => window.boardsimPanel.setFontSize(14));

  const named = [['button', 'Pause'], ['button', 'Continue'], ['button', 'Step'], ['button', 'Reset'],
                 ['spinbutton', 'Instructions per step'], ['button', 'Smaller text'], ['button', 'Larger text'],
                 ['button', 'Send file…'], ['button', 'Download log']];
  for (const [role, label] of named) {
    check(await page.getByRole(role, { name: label, exact: true }).count() === 1, `no ${role} named "${label}"`);
  }
  const body = await page.textContent('body');
  for (const key of ['Alt+R', 'Alt+P', 'Alt+S']) check(body.includes(key), 'the page does not show ' + key);
  // Tab reaches every enabled control.
  await page.evaluate(() => document.activeElement.blur());
  const reached = new Set();
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
  }
  for (const id of ['pause', 'step-count', 'reset', 'text-smaller', 'text-larger', 'send-file', 'download-log']) {
    check(reached.has(id), `Tab does not reach #${id}: ${[...reached].join(' ')}`);
  }
  // Shortcuts work with the terminal focused, and type nothing.
  await page.click('#terminal');
  await page.keyboard.press('Alt+KeyP');
  await waitRunState(page, 'paused');
  const n = await instructions(page);
  await page.keyboard.press('Alt+KeyS');
  await page.waitForFunction((old) => Number(document.getElementById('instructions').dataset.value) === old + 1, n);
  await page.keyboard.press('Alt+KeyR');
  await waitRunState(page, 'running');
  check(!/[pPrRsS]$/.test((await terminalText(page)).trimEnd()), 'a shortcut reached the guest');
  run.proc.kill('SIGINT');
  await run.exited;
  fs.rmSync(dir, { recursive: true });
}

// UART input: a long paste echoed completely and in order, a paste that does
// not fit refused where it shows, and a file sent with its progress.
async function inputCase(browser) {
  const run = await startBoardsim(probeImage);
  const page = await openPanel(browser, run.url);
  await probeReady(page);
  await typeKeys(page, 'e');
  const text = sampleText(20000, 7);
  await paste(page, text);
  await waitFor('the paste echoed', () => stdoutText(run).includes(text));

  const tooMuch = 'y'.repeat(1100 * 1024);
  await paste(page, tooMuch);
  await page.waitForFunction(() => /Input queue full: \d+ characters not sent/.test(document.getElementById('input-status').textContent));

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panel-'));
  const file = path.join(dir, 'probe-input.bin');
  const bytes = Buffer.from(sampleText(100 * 1024, 11), 'latin1');
  fs.writeFileSync(file, bytes);
  await page.evaluate(() => {
    window.statuses = [];
    new MutationObserver(() => window.statuses.push(document.getElementById('input-status').textContent))
      .observe(document.getElementById('input-status'), { childList: true, characterData: true, subtree: true });
  });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('button', { name: 'Send file…' }).click()]);
  await chooser.setFiles(file);
  await page.waitForFunction((n) => document.getElementById('input-status').textContent === `Sent probe-input.bin (${n} bytes)`, bytes.length);
  const statuses = await page.evaluate(() => window.statuses);
  check(statuses.some((t) => /^Sending probe-input\.bin: [1-9]\d* of 102400 bytes$/.test(t)), 'no progress shown: ' + statuses.slice(0, 5).join(' | '));
  await typeKeys(page, '\x04');
  await waitFor('the count', () => /echo: \d+ bytes/.test(stdoutText(run)));
  const out = stdoutText(run);
  check(out.includes(text + bytes.toString('latin1') + '\r\necho: 122400 bytes'),
        'the guest did not get the paste and the file exactly: ' + out.match(/echo: \d+ bytes/)[0]);
  run.proc.kill('SIGINT');
  await run.exited;
  fs.rmSync(dir, { recursive: true });
}

// A guest waiting for a key: the indicator, single steps and a long step
// served at once, and the registers and memory when paused.
async function steppingCase(browser) {
  const sym = symbols(probeImage);
  const run = await startBoardsim(probeImage);
  const page = await openPanel(browser, run.url);
  await probeReady(page);
  await page.waitForFunction(() => !document.getElementById('waiting').hidden);
  check(await page.textContent('#waiting') === 'waiting for input', 'the indicator reads ' + await page.textContent('#waiting'));
  await page.click('#pause');
  await waitRunState(page, 'paused');
  check(await page.isHidden('#waiting'), 'the indicator shows while paused');
  for (let i = 0; i < 200; ++i) {
    const { before, after } = await stepOnce(page);
    check(after === before + 1, `step ${i} went from ${before} to ${after}`);
  }
  await page.fill('#step-count', '100000');
  const { before, after } = await stepOnce(page);
  check(after === before + 100000, `a step of 100000 went from ${before} to ${after}`);

  const reg = async (name) => parseInt(await page.textContent('#reg-' + name), 16);
  const within = (value, s) => value >= s.addr && value < s.addr + s.size;
  check(await reg('gp') === sym._gp.addr, 'gp is not _gp');
  check(within(await reg('pc'), sym.readchar), 'pc is not in readchar');
  check(within(await reg('ra'), sym.readkey), 'ra is not in readkey');
  const sp = await reg('sp');
  check(sp < 0x7fffeff0 && sp > 0x7ff00000, 'sp reads ' + sp.toString(16));
  check(await reg('pc') === parseInt(await page.textContent('#pc'), 16), 'the two pc differ');
  for (const name of ['zero', 'at', 'v0', 'a0', 't9', 'k1', 'fp', 'hi', 'lo', 'status', 'cause', 'epc']) {
    check(/^0x[0-9a-f]{8}$/.test(await page.textContent('#reg-' + name)), 'no register ' + name);
  }
  const hex = (n) => n.toString(16).padStart(8, '0');
  const pattern = sym.panel_pattern.addr;
  await page.getByRole('textbox', { name: 'Address or symbol' }).fill('panel_pattern');
  await page.getByRole('button', { name: 'Show memory' }).click();
  await page.waitForFunction((a) => document.getElementById('memory').textContent.startsWith(a), hex(pattern));
  let dump = (await page.textContent('#memory')).split('\n');
  check(dump.length === 16, 'the view has ' + dump.length + ' lines');
  check(dump[0] === `${hex(pattern)}  70 61 6e 65 6c 2d 70 61 74 74 65 72 6e 3a 30 31  panel-pattern:01`, 'the view reads ' + dump[0]);
  await saveShot(page, 'panel-paused.png');
  await page.fill('#memory-query', '0x' + hex(pattern + 14));
  await page.press('#memory-query', 'Enter');
  await page.waitForFunction((a) => document.getElementById('memory').textContent.startsWith(a), hex(pattern + 14));
  dump = (await page.textContent('#memory')).split('\n');
  check(dump[0].endsWith('0123456789abcdef'), 'by address the view reads ' + dump[0]);
  await page.fill('#memory-query', '0x7ffffff8');
  await page.press('#memory-query', 'Enter');
  await page.waitForFunction(() => document.getElementById('memory').textContent.startsWith('7ffffff8'));
  dump = (await page.textContent('#memory')).split('\n');
  check(/^7ffffff8  (\w\w ){7}\w\w -- --/.test(dump[0]), 'past the end of RAM the view reads ' + dump[0]);
  await page.fill('#memory-query', 'no_such_symbol');
  await page.press('#memory-query', 'Enter');
  await page.waitForFunction(() => /no symbol no_such_symbol/.test(document.getElementById('memory-error').textContent));
  await page.click('#continue');
  await waitRunState(page, 'running');
  await page.waitForFunction(() => !document.getElementById('waiting').hidden);
  check(await page.isHidden('#inspect'), 'the registers show while running');
  run.proc.kill('SIGINT');
  await run.exited;
}

// Connections: idle ones cannot keep a page out, and a page that loses its
// connection says so and comes back by itself.
async function connectionCase(browser) {
  const run = await startBoardsim(probeImage, ['--panel-start'], 1024);
  const net = require('net');
  const idle = [];
  for (let i = 0; i < 1100; ++i) {
    const socket = net.connect(run.port, '127.0.0.1');
    socket.on('error', () => {});
    idle.push(socket);
  }
  await Promise.all(idle.map((s) => new Promise((r) => { s.on('connect', r); s.on('close', r); })));
  const page = await openPanel(browser, run.url);
  await probeReady(page);
  await page.waitForFunction(() => document.getElementById('connection').textContent === 'connected');
  idle.forEach((s) => s.destroy());
  check(/connections beyond the 128 waiting for their request/.test(run.stderr), 'the closed connections are not logged');

  run.proc.kill('SIGSTOP');
  const stopped = Date.now();
  await page.waitForFunction(() => document.getElementById('run-state').textContent === 'disconnected', null, { timeout: 10000 });
  console.log('disconnected shown after ' + (Date.now() - stopped) + ' ms');
  check(await page.isDisabled('#pause'), 'the controls stay enabled without a connection');
  run.proc.kill('SIGCONT');
  await page.waitForFunction(() => document.getElementById('connection').textContent === 'connected' &&
                                   document.getElementById('run-state').textContent === 'running');
  await typeKeys(page, 'e');
  await typeKeys(page, 'after');
  await page.waitForFunction(() => /after$/.test(window.boardsimPanel.terminalText().trimEnd()));
  const shown = (await terminalText(page)).split('panel probe ready').length - 1;
  check(shown === 1, `after the reconnection the terminal shows the output ${shown} times`);
  run.proc.kill('SIGINT');
  await run.exited;
}

async function downloadLog(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-log')]);
  const file = await download.path();
  return { name: download.suggestedFilename(), text: fs.readFileSync(file).toString('latin1') };
}

// The whole log downloaded, and the final state kept after the program ended.
async function exitCase(browser) {
  const run = await startBoardsim(probeImage);
  const page = await openPanel(browser, run.url);
  await probeReady(page);
  await typeKeys(page, 'l');
  await page.waitForFunction(() => /lines: done/.test(window.boardsimPanel.terminalText()));
  const log = await downloadLog(page);
  check(log.name === 'panel_probe.elf.log', 'the log is named ' + log.name);
  const lines = log.text.split('\r\n').filter((l) => l.startsWith('line '));
  check(lines.length === 20000, 'the log has ' + lines.length + ' lines');
  check(lines.every((l, i) => l === `line ${String(i + 1).padStart(5, '0')} of 20000`), 'the lines are not all there in order');
  check(log.text.startsWith('panel probe ready'), 'the log does not start at the start');

  await typeKeys(page, 'x');
  await page.waitForFunction(() => /exit status 3/.test(document.getElementById('end').textContent));
  check((await run.exited).code === 3, 'boardsim did not end with status 3');
  await page.waitForTimeout(1500);  // the board is gone; the page keeps what it showed
  check(await page.textContent('#end') === 'The program ended: exit status 3.', 'the page says ' + await page.textContent('#end'));
  check(await page.textContent('#run-state') === 'ended', 'the state reads ' + await page.textContent('#run-state'));
  check(await ledHex(page) === '0xc0ffee00' && await litLamps(page) === 0xc0ffee00, 'the LEDs read ' + await ledHex(page));
  check((await page.textContent('#display')).split('\n')[0].trimEnd() === 'bye', 'the display reads ' + await page.textContent('#display'));
  check((await terminalText(page)).includes('probe: bye'), 'the terminal lost the last line');
  check(await page.isDisabled('#pause') && await page.isDisabled('#reset'), 'controls stay enabled after the end');
  const after = await downloadLog(page);
  check(after.text === log.text + after.text.slice(log.text.length) && after.text.endsWith('probe: bye\r\n'),
        'the log after the end is not the whole log');
  await saveShot(page, 'panel-ended.png');
}

const cases = {
  cachetest: cachetestCase, display: displayCase, flood: floodCase, phrasegen: phrasegenCase, controls: controlsCase,
  access: accessCase, page: pageCase, input: inputCase, stepping: steppingCase, connection: connectionCase, exit: exitCase,
};

(async () => {
  check(cases[caseName], 'unknown case ' + caseName);
  const browser = await launchBrowser();
  try {
    await cases[caseName](browser);
  } finally {
    await browser.close();
  }
  console.log(caseName + ': passed');
  process.exit(0);
})().catch((e) => {
  console.error('FAIL: ' + (e.stack || e));
  process.exit(1);
});
