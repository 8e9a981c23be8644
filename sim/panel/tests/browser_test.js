// boardsim's front panel in headless Chromium, driven by playwright-core.
//
//   node browser_test.js CASE BOARDSIM BOARD_IMAGE_DIR CHROMIUM FLOOD_IMAGE
//
// CASE is cachetest, display, phrasegen, controls, access or flood. Exit status 77 (skipped)
// when Chromium is missing or cannot start. PANEL_SCREENSHOT=FILE.png makes
// the phrasegen case save a picture of the panel.
'use strict';

const { spawn } = require('child_process');
const started = [];
process.on('exit', () => started.forEach((p) => p.exitCode === null && p.kill('SIGKILL')));
const http = require('http');
const path = require('path');

const [caseName, boardsim, imageDir, chromiumPath, floodImage] = process.argv.slice(2);
const kTimeout = 90000;  // generous: CI machines may be small and loaded

function skip(why) {
  console.log('SKIP: ' + why);
  process.exit(77);
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Starts boardsim with the panel and resolves once it printed the address.
function startBoardsim(image, extraArgs = []) {
  const proc = spawn(boardsim, ['--panel', '0', ...extraArgs, path.isAbsolute(image) ? image : path.join(imageDir, image)],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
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
  await page.click('#pause');
  await waitRunState(page, 'paused');
  const n = await instructions(page);
  const { after } = await stepOnce(page);
  check(after === n + 1, `a step in the flood went from ${n} to ${after}`);
  const lines = (await terminalText(page)).trimEnd().split('\n').slice(-3);
  check(lines.every((l) => /^A{0,3}$/.test(l.trimEnd())), 'the terminal ends with ' + JSON.stringify(lines));
  run.proc.kill('SIGINT');
  check((await run.exited).code === 130, 'boardsim did not end on SIGINT');
}

const cases = { cachetest: cachetestCase, display: displayCase, flood: floodCase, phrasegen: phrasegenCase, controls: controlsCase, access: accessCase };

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
