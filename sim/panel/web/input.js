// The page's UART input: what is typed, pasted and sent from files, queued
// on the page and handed to the board no faster than the guest reads it.
// The bytes form one stream counted from 0; each message names where its
// bytes begin, so after a lost connection the page sends on from what the
// board reports it has, and nothing is lost or taken twice.
'use strict';

window.PanelInput = (() => {
  const kMaxQueued = 1024 * 1024;  // bytes waiting on the page, files not counted
  const kFileChunk = 64 * 1024;
  const kResendAfter = 1000;  // ms: bytes the board has not taken by then are sent again

  function randomId() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  function hex(text) {
    let out = '';
    for (let i = 0; i < text.length; ++i) out += text.charCodeAt(i).toString(16).padStart(2, '0');
    return out;
  }

  // `send(message)` returns whether the message went out; `changed()` is
  // called when the queue or a file's progress changed.
  function create(send, changed) {
    const s = {
      id: randomId(),
      base: 0,       // stream offset of queue[0]; everything before it the board has
      queue: '',     // one character per byte (U+0000-U+00FF)
      sent: 0,       // stream offset sent up to on this connection
      read: 0,       // bytes the guest has read (or a reset dropped)
      window: 8192,
      perMessage: 256,
      lastSend: 0,
      file: null,    // { name, size, start (stream offset), fed, data: Uint8Array | null, cancelled }
    };

    function queuedOnPage() { return s.base + s.queue.length - s.sent; }

    // Latin-1 text; characters outside it cannot be sent and are left out.
    function toBytes(text) {
      let bytes = '';
      for (const c of text) if (c.codePointAt(0) <= 0xff) bytes += c;
      return bytes;
    }

    // False (and nothing queued) when the text does not fit.
    function enqueueText(text) {
      const bytes = toBytes(text);
      if (s.queue.length + bytes.length > kMaxQueued) return false;
      s.queue += bytes;
      pump();
      return true;
    }

    async function feedFile() {
      const f = s.file;
      if (!f || f.cancelled || f.fed >= f.size || f.reading) return;
      if (s.queue.length + kFileChunk > kMaxQueued) return;
      f.reading = true;
      const buffer = new Uint8Array(await f.blob.slice(f.fed, f.fed + kFileChunk).arrayBuffer());
      f.reading = false;
      if (f.cancelled || s.file !== f) return;
      let chunk = '';
      for (let i = 0; i < buffer.length; i += 8192) chunk += String.fromCharCode.apply(null, buffer.subarray(i, i + 8192));
      if (f.fed === 0) f.start = s.base + s.queue.length;
      s.queue += chunk;
      f.fed += buffer.length;
      pump();
      changed();
    }

    function sendFile(blob, name) {
      if (s.file && !fileDone()) return false;
      s.file = { blob, name, size: blob.size, start: s.base + s.queue.length, fed: 0, cancelled: false, reading: false };
      if (blob.size === 0) changed();
      feedFile();
      return true;
    }

    function cancelFile() {
      if (!s.file) return;
      s.file.cancelled = true;
      // Bytes of the file not sent yet are taken back; what the board has stays.
      const fileEnd = s.file.start + s.file.fed;
      if (fileEnd === s.base + s.queue.length) {
        const keep = Math.max(s.sent, s.file.start) - s.base;
        s.queue = s.queue.slice(0, keep);
      }
      s.file = null;
      changed();
    }

    function fileDone() { return !s.file || (s.file.fed >= s.file.size && s.read >= s.file.start + s.file.size); }
    function fileProgress() {
      if (!s.file) return null;
      const done = Math.max(0, Math.min(s.file.size, s.read - s.file.start));
      return { name: s.file.name, size: s.file.size, done: s.file.fed === 0 && s.file.size > 0 ? 0 : done };
    }

    function pump() {
      const end = s.base + s.queue.length;
      while (s.sent < end && s.sent - s.read < s.window) {
        const n = Math.min(s.perMessage, end - s.sent, s.window - (s.sent - s.read));
        const bytes = s.queue.substr(s.sent - s.base, n);
        if (!send('key ' + s.sent + ' ' + hex(bytes))) break;
        s.sent += n;
        s.lastSend = Date.now();
      }
      feedFile();
    }

    // What the board reports for this page's stream.
    function progress(p) {
      if (!p) return;
      if (p.accepted > s.base) {
        const drop = Math.min(p.accepted - s.base, s.queue.length);
        s.queue = s.queue.slice(drop);
        s.base += drop;
      }
      s.read = Math.max(s.read, p.read);
      if (s.sent < s.base) s.sent = s.base;
      // The board refused bytes (its queue was full with other pages' input): send them again.
      if (s.sent > p.accepted && p.accepted === s.base && Date.now() - s.lastSend > kResendAfter) s.sent = s.base;
      pump();
      changed();
    }

    // A new connection: go on from what the board has of this stream.
    function connected(hello) {
      s.window = hello.inputWindow || s.window;
      s.perMessage = hello.keysPerMessage || s.perMessage;
      if (hello.input) {
        s.read = Math.max(s.read, hello.input.read);
        progress(hello.input);
      }
      s.sent = s.base;
      pump();
    }

    // A reset on the board drops the keys it has; the page drops its own too.
    function clear() {
      if (s.file) s.file.cancelled = true;
      s.file = null;
      s.queue = s.queue.slice(0, Math.max(0, s.sent - s.base));
      changed();
    }

    return {
      id: s.id, enqueueText, sendFile, cancelFile, fileProgress, fileDone, progress, connected, clear, pump,
      queuedOnPage, kMaxQueued,
    };
  }

  return { create };
})();
