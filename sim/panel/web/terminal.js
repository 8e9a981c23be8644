// The UART's terminal on the page: xterm.js when the build embedded it, a
// plain text terminal otherwise. Text is ISO-8859-1: one character per byte,
// U+0000-U+00FF. The text size can be changed in steps; every step leaves
// room below the baseline for the lowest glyphs (underscores).
'use strict';

window.PanelTerminal = (() => {
  const kColumns = 80;
  const kRows = 24;
  const kFontSizes = [10, 12, 14, 16, 18, 20, 24];
  const kDefaultSize = 14;
  // Rows a little higher than the font, so no glyph is cut at the row's edge.
  const kLineHeight = 1.2;

  function sizer(apply) {
    let index = kFontSizes.indexOf(kDefaultSize);
    return {
      zoom: (delta) => {
        index = Math.max(0, Math.min(kFontSizes.length - 1, index + delta));
        apply(kFontSizes[index]);
      },
      setFontSize: (size) => {
        index = Math.max(0, kFontSizes.indexOf(size));
        apply(kFontSizes[index]);
      },
    };
  }

  function xterm(element, onKeys) {
    const term = new Terminal({
      cols: kColumns, rows: kRows, scrollback: 5000, fontFamily: 'monospace', fontSize: kDefaultSize,
      lineHeight: kLineHeight, theme: { background: '#000000' },
    });
    term.open(element);
    term.onData(onKeys);
    return {
      kind: 'xterm',
      write: (text) => term.write(text),
      focus: () => term.focus(),
      fontSizes: kFontSizes,
      ...sizer((size) => { term.options.fontSize = size; }),
      text: () => {
        const buffer = term.buffer.active;
        const lines = [];
        for (let i = 0; i < buffer.length; ++i) lines.push(buffer.getLine(i).translateToString(true));
        return lines.join('\n');
      },
    };
  }

  // Line feed, carriage return, backspace and tab; escape sequences are
  // skipped, except erasing the line and the screen.
  function plain(element, onKeys) {
    const pre = document.createElement('pre');
    pre.className = 'plain-terminal';
    pre.tabIndex = 0;
    pre.setAttribute('aria-label', 'UART terminal');
    element.appendChild(pre);
    const lines = [''];
    let column = 0;
    let escape = null;

    function putChar(c) {
      let line = lines[lines.length - 1].padEnd(column, ' ');
      line = line.slice(0, column) + c + line.slice(column + 1);
      lines[lines.length - 1] = line;
      ++column;
    }
    function endEscape(seq) {
      if (seq === '\x1b[2K') lines[lines.length - 1] = '';
      if (seq === '\x1b[2J') { lines.length = 0; lines.push(''); column = 0; }
    }
    function write(text) {
      for (const c of text) {
        if (escape !== null) {
          escape += c;
          const final = escape.length > 2 || (escape.length === 2 && c !== '[');
          if (final && /[@-~]/.test(c)) { endEscape(escape); escape = null; }
          continue;
        }
        if (c === '\x1b') escape = c;
        else if (c === '\n') { lines.push(''); column = 0; if (lines.length > 5000) lines.shift(); }
        else if (c === '\r') column = 0;
        else if (c === '\b') column = Math.max(0, column - 1);
        else if (c === '\t') column = Math.min(kColumns - 1, (column + 8) & ~7);
        else if (c >= ' ' && !(c >= '\x7f' && c < '\xa0')) {
          if (column >= kColumns) { lines.push(''); column = 0; }
          putChar(c);
        }
      }
      pre.textContent = lines.join('\n');
      pre.scrollTop = pre.scrollHeight;
    }
    const named = { Enter: '\r', Backspace: '\x7f', Tab: '\t', Escape: '\x1b' };
    pre.addEventListener('keydown', (e) => {
      let data = named[e.key];
      if (data === undefined && e.key.length === 1) {
        data = e.ctrlKey && /^[a-z]$/i.test(e.key) ? String.fromCharCode(e.key.toUpperCase().charCodeAt(0) & 0x1f)
                                                   : e.key;
      }
      if (data === undefined) return;
      e.preventDefault();
      onKeys(data);
    });
    pre.addEventListener('paste', (e) => {
      e.preventDefault();
      onKeys(e.clipboardData.getData('text/plain').replace(/\r?\n/g, '\r'));
    });
    pre.style.lineHeight = String(kLineHeight);
    return {
      kind: 'plain', write, focus: () => pre.focus(), text: () => lines.join('\n'), fontSizes: kFontSizes,
      ...sizer((size) => { pre.style.fontSize = size + 'px'; }),
    };
  }

  return {
    create: (element, onKeys) => (typeof Terminal === 'function' ? xterm(element, onKeys) : plain(element, onKeys)),
  };
})();
