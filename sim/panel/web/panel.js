// The front panel page: shows the board's state as the WebSocket updates
// arrive, sends the controls and the UART input back, notices a lost
// connection and connects again by itself.
'use strict';

(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);
  const kSilence = 3000;            // ms without a message: the connection is lost
  const kRetry = [250, 500, 1000, 2000, 3000];
  const kMaxEndLog = 64 * 1024 * 1024;  // the log kept for after the end, at most

  function makeLamps(element) {
    const lamps = [];
    for (let bit = 31; bit >= 0; --bit) {
      const lamp = document.createElement('span');
      lamp.className = 'lamp' + (bit % 8 === 7 && bit !== 31 ? ' byte-start' : '');
      lamp.dataset.bit = bit;
      lamp.title = 'bit ' + bit;
      element.appendChild(lamp);
      lamps[bit] = lamp;
    }
    return lamps;
  }

  function hex32(value) { return '0x' + (value >>> 0).toString(16).padStart(8, '0'); }

  function showPort(lamps, hexElement, value) {
    for (let bit = 0; bit < 32; ++bit) lamps[bit].classList.toggle('on', ((value >>> bit) & 1) === 1);
    hexElement.textContent = hex32(value);
  }

  function grouped(n) { return n.toString().replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f'); }

  const ledLamps = makeLamps($('led'));
  const gpioLamps = makeLamps($('gpio'));
  let socket = null;
  let live = false;          // the socket is open and heard from lately
  let lastHeard = 0;
  let retries = 0;
  let runState = 'connecting';
  let ended = false;
  let imageName = 'uart';
  let skippedBytes = 0;
  let uartSeen = 0;          // UART bytes received or skipped: where a new connection goes on
  let logBytes = 0;
  let endLog = null;         // Blob of the whole log, fetched at the end
  let registerNames = [];
  let memoryBytes = 256;
  let lastUpdate = null;

  function send(message) {
    if (!live || socket.readyState !== WebSocket.OPEN) return false;
    socket.send(message);
    return true;
  }

  const input = window.PanelInput.create(send, showInput);
  const terminal = window.PanelTerminal.create($('terminal'), (text) => {
    if (!input.enqueueText(text)) refuse(text.length);
  });

  function refuse(count) {
    const status = $('input-status');
    status.textContent = `Input queue full: ${count} characters not sent`;
    status.className = 'refused';
  }

  function showInput() {
    const p = input.fileProgress();
    const progress = $('send-progress');
    progress.hidden = !p;
    $('send-cancel').hidden = !p || input.fileDone();
    if (p) {
      progress.max = Math.max(1, p.size);
      progress.value = p.done;
      const done = input.fileDone();
      $('input-status').className = '';
      $('input-status').textContent = done ? `Sent ${p.name} (${p.size} bytes)`
                                           : `Sending ${p.name}: ${p.done} of ${p.size} bytes`;
    }
    $('send-file').disabled = !!p && !input.fileDone();
  }

  function setBadge(element, text, kind) {
    element.textContent = text;
    element.className = 'badge ' + kind;
  }

  function showControls() {
    const on = live && !ended;
    $('pause').disabled = !on || runState !== 'running';
    $('continue').disabled = !on || runState !== 'paused';
    $('step').disabled = !on || runState !== 'paused';
    $('reset').disabled = !on;
    $('memory-show').disabled = !on;
  }

  function showRunState() {
    if (!live && !ended) setBadge($('run-state'), 'disconnected', 'lost');
    else setBadge($('run-state'), runState, runState);
    $('waiting').hidden = !(live && lastUpdate && lastUpdate.waiting && runState === 'running');
  }

  function buildRegisters() {
    const table = $('registers');
    table.textContent = '';
    const names = ['pc', ...registerNames, 'hi', 'lo', 'status', 'cause', 'epc'];
    for (let i = 0; i < names.length; i += 4) {
      const row = table.insertRow();
      for (const name of names.slice(i, i + 4)) {
        const th = document.createElement('th');
        th.textContent = name;
        th.scope = 'row';
        row.appendChild(th);
        const td = row.insertCell();
        td.id = 'reg-' + name;
        td.textContent = '-';
      }
    }
  }

  function showRegisters(u) {
    const values = { pc: u.pc, hi: u.hi, lo: u.lo, status: u.status, cause: u.cause, epc: u.epc };
    registerNames.forEach((name, i) => { values[name] = u.gpr[i]; });
    for (const [name, value] of Object.entries(values)) {
      const cell = $('reg-' + name);
      if (cell) cell.textContent = hex32(value);
    }
  }

  function showUpdate(u) {
    lastUpdate = u;
    runState = u.run;
    showPort(ledLamps, $('led-hex'), u.led);
    showPort(gpioLamps, $('gpio-hex'), u.gpio);
    $('display').textContent = u.display.join('\n');
    $('instructions').dataset.value = u.instructions;
    $('instructions').textContent = grouped(u.instructions);
    $('cycles').textContent = grouped(u.cycles);
    $('virtual-time').textContent = Math.floor(u.nanos / 1e9) + '.' + String(u.nanos % 1e9).padStart(9, '0') + ' s';
    $('ips').textContent = u.run === 'running' ? (u.ips / 1e6).toFixed(1) + ' million' : '-';
    $('pc').textContent = hex32(u.pc);
    const inspect = $('inspect');
    const wasHidden = inspect.hidden;
    inspect.hidden = u.run !== 'paused' && u.run !== 'ended';
    $('memory-part').hidden = u.run === 'ended';
    showRegisters(u);
    if (wasHidden && !inspect.hidden && $('memory-query').value) requestMemory();
    skippedBytes += u.skipped;
    logBytes = u.logBytes;
    if (u.skipped > 0) terminal.write('\r\n[' + u.skipped + ' bytes not shown here; Download log has them]\r\n');
    if (u.uart) terminal.write(u.uart);
    uartSeen += u.skipped + u.uart.length;
    if (u.input) input.progress(u.input);
    if (u.end) showEnd(u.end);
    showRunState();
    showControls();
  }

  function showEnd(how) {
    if (ended) return;
    ended = true;
    $('end').hidden = false;
    $('end').textContent = 'The program ended: ' + how + '.';
    // The board goes away: keep the whole log on the page for Download log.
    const done = () => { if (socket) socket.close(); };
    if (logBytes <= kMaxEndLog) fetchLog().then((blob) => { endLog = blob; }).catch(() => {}).finally(done);
    else done();
  }

  function fetchLog() {
    return fetch('/log?token=' + encodeURIComponent(token)).then((r) => {
      if (!r.ok) throw new Error('the log is not available (' + r.status + ')');
      return r.blob();
    });
  }

  async function downloadLog() {
    let blob = endLog;
    try {
      if (!blob) blob = await fetchLog();
    } catch (e) {
      $('input-status').textContent = 'Download log: ' + e.message;
      return;
    }
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = imageName + '.log';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  function hexDump(address, bytes) {
    const lines = [];
    for (let i = 0; i < bytes.length; i += 16) {
      const row = bytes.slice(i, i + 16);
      const hexPart = row.map((b) => (b === null ? '--' : b.toString(16).padStart(2, '0'))).join(' ');
      const text = row.map((b) => (b !== null && b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
      lines.push(hex32(address + i).slice(2) + '  ' + hexPart.padEnd(47) + '  ' + text);
    }
    return lines.join('\n');
  }

  function showMemory(m) {
    if (m.error) {
      $('memory-error').textContent = m.error;
      $('memory').textContent = '';
      return;
    }
    $('memory-error').textContent = '';
    $('memory').dataset.address = m.address;
    $('memory').textContent = hexDump(m.address, m.bytes);
  }

  function requestMemory() {
    const query = $('memory-query').value.trim();
    if (!query) return;
    if (!send('memory ' + query)) $('memory-error').textContent = 'not connected';
  }

  function lost() {
    if (!socket) return;
    const old = socket;
    socket = null;
    old.onopen = old.onclose = old.onmessage = old.onerror = null;
    try { old.close(); } catch (e) { /* already closed */ }
    live = false;
    setBadge($('connection'), ended ? 'closed' : 'disconnected', 'lost');
    showRunState();
    showControls();
    if (!ended) setTimeout(connect, kRetry[Math.min(retries++, kRetry.length - 1)]);
  }

  function connect() {
    if (ended) return;
    setBadge($('connection'), retries > 0 ? 'reconnecting' : 'connecting', '');
    const url = 'ws://' + location.host + '/ws?token=' + encodeURIComponent(token) + '&page=' + input.id +
                '&uart=' + uartSeen;
    const ws = new WebSocket(url);
    socket = ws;
    lastHeard = Date.now();
    ws.onclose = lost;
    ws.onerror = lost;
    ws.onmessage = (event) => {
      lastHeard = Date.now();
      const message = JSON.parse(event.data);
      if (message.type === 'hello') {
        live = true;
        retries = 0;
        setBadge($('connection'), 'connected', 'running');
        imageName = message.image || 'uart';
        $('image').textContent = message.image;
        document.title = 'boardsim: ' + message.image;
        memoryBytes = message.memoryBytes || memoryBytes;
        if (registerNames.length === 0) {
          registerNames = message.registerNames;
          buildRegisters();
        }
        input.connected(message);
        showRunState();
        showControls();
      } else if (message.type === 'update') {
        showUpdate(message);
      } else if (message.type === 'memory') {
        showMemory(message);
      }
    };
  }

  // A connection that went silent (the board stopped answering) counts as lost.
  setInterval(() => {
    if (socket && Date.now() - lastHeard > kSilence) lost();
  }, 250);

  function clickIfEnabled(id) {
    const button = $(id);
    if (!button.disabled) button.click();
  }

  $('pause').onclick = () => send('pause');
  $('continue').onclick = () => send('continue');
  $('reset').onclick = () => { input.clear(); send('reset'); };
  $('step').onclick = () => {
    const count = Math.min(1000000, Math.max(1, Math.floor(Number($('step-count').value) || 1)));
    send('step ' + count);
  };
  $('memory-form').onsubmit = (e) => { e.preventDefault(); requestMemory(); };
  $('download-log').onclick = downloadLog;
  $('send-file').onclick = () => $('file-chooser').click();
  $('file-chooser').onchange = () => {
    const file = $('file-chooser').files[0];
    if (file) input.sendFile(file, file.name);
    $('file-chooser').value = '';
    showInput();
  };
  $('send-cancel').onclick = () => { input.cancelFile(); $('input-status').textContent = 'Sending cancelled'; };
  $('text-smaller').onclick = () => terminal.zoom(-1);
  $('text-larger').onclick = () => terminal.zoom(+1);

  // Alt+R, Alt+P, Alt+S anywhere on the page, the terminal included.
  const shortcuts = { KeyR: 'continue', KeyP: 'pause', KeyS: 'step' };
  window.addEventListener('keydown', (e) => {
    if (!e.altKey || e.ctrlKey || e.metaKey || !shortcuts[e.code]) return;
    e.preventDefault();
    e.stopPropagation();
    clickIfEnabled(shortcuts[e.code]);
  }, true);

  // For tests and for looking at the page from the browser's console.
  window.boardsimPanel = {
    terminalText: () => terminal.text(),
    terminalKind: terminal.kind,
    skippedBytes: () => skippedBytes,
    queuedOnPage: () => input.queuedOnPage(),
    fontSizes: terminal.fontSizes,
    setFontSize: (size) => terminal.setFontSize(size),
  };
  connect();
  terminal.focus();
})();
