// The front panel page: shows the board's state as the WebSocket updates
// arrive and sends the controls and typed keys back.
'use strict';

(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);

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

  // Only ISO-8859-1 characters can be typed to the board; others are dropped.
  function latin1Hex(text) {
    let hex = '';
    for (const c of text) {
      const code = c.codePointAt(0);
      if (code <= 0xff) hex += code.toString(16).padStart(2, '0');
    }
    return hex;
  }

  function grouped(n) { return n.toString().replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f'); }

  const ledLamps = makeLamps($('led'));
  const gpioLamps = makeLamps($('gpio'));
  let socket = null;
  let runState = 'connecting';
  let skippedBytes = 0;

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(message);
  }

  function sendKeys(text) {
    const hex = latin1Hex(text);
    for (let i = 0; i < hex.length; i += 512) send('key ' + hex.slice(i, i + 512));
  }

  const terminal = window.PanelTerminal.create($('terminal'), sendKeys);

  function setBadge(element, text, kind) {
    element.textContent = text;
    element.className = 'badge ' + kind;
  }

  function showControls() {
    const live = socket && socket.readyState === WebSocket.OPEN && runState !== 'ended';
    $('pause').disabled = !live || runState !== 'running';
    $('continue').disabled = !live || runState !== 'paused';
    $('step').disabled = !live || runState !== 'paused';
    $('reset').disabled = !live;
  }

  function showUpdate(u) {
    runState = u.run;
    setBadge($('run-state'), u.run, u.run);
    showPort(ledLamps, $('led-hex'), u.led);
    showPort(gpioLamps, $('gpio-hex'), u.gpio);
    $('display').textContent = u.display.join('\n');
    $('instructions').dataset.value = u.instructions;
    $('instructions').textContent = grouped(u.instructions);
    $('cycles').textContent = grouped(u.cycles);
    $('virtual-time').textContent = Math.floor(u.nanos / 1e9) + '.' + String(u.nanos % 1e9).padStart(9, '0') + ' s';
    $('ips').textContent = u.run === 'running' ? (u.ips / 1e6).toFixed(1) + ' million' : '-';
    $('pc').textContent = hex32(u.pc);
    skippedBytes += u.skipped;
    if (u.skipped > 0) terminal.write('\r\n[' + u.skipped + ' earlier bytes are no longer kept]\r\n');
    if (u.uart) terminal.write(u.uart);
    if (u.end) {
      $('end').hidden = false;
      $('end').textContent = 'The run ended: ' + u.end + '.';
    }
    showControls();
  }

  function connect() {
    socket = new WebSocket('ws://' + location.host + '/ws?token=' + encodeURIComponent(token));
    socket.onopen = () => { setBadge($('connection'), 'connected', 'running'); showControls(); };
    socket.onclose = () => { setBadge($('connection'), 'connection closed', 'lost'); showControls(); };
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.type === 'hello') {
        $('image').textContent = message.image;
        document.title = 'boardsim: ' + message.image;
      } else if (message.type === 'update') {
        showUpdate(message);
      }
    };
  }

  $('pause').onclick = () => send('pause');
  $('continue').onclick = () => send('continue');
  $('reset').onclick = () => send('reset');
  $('step').onclick = () => {
    const count = Math.min(1000000, Math.max(1, Math.floor(Number($('step-count').value) || 1)));
    send('step ' + count);
  };

  // For tests and for looking at the page from the browser's console.
  window.boardsimPanel = {
    terminalText: () => terminal.text(),
    terminalKind: terminal.kind,
    skippedBytes: () => skippedBytes,
  };
  connect();
  terminal.focus();
})();
