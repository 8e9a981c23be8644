// Guest speed with the panel: boardsim --stats without --panel, with the
// panel but no page, and with a page open in headless Chromium the whole
// run. Prints the median of RUNS runs of each (million guest instructions
// per host second).
//
//   node panel_speed.js BOARDSIM BOARD_IMAGE_DIR CHROMIUM [RUNS]
'use strict';

const { spawn } = require('child_process');
const path = require('path');
const { chromium } = require('playwright-core');

const [boardsim, imageDir, chromiumPath, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 5);
const workloads = [
  ['cachetest.elf', 1000000000],
  ['hashbench.elf', 300000000],
  ['fourbench.elf', 0],
];

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

// Runs boardsim; `onUrl` gets the panel's address when it is printed.
function runOnce(args, onUrl) {
  return new Promise((resolve, reject) => {
    const p = spawn(boardsim, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    let told = false;
    p.stderr.on('data', (d) => {
      err += d;
      const m = err.match(/front panel at (\S+)/);
      if (m && onUrl && !told) { told = true; onUrl(m[1]); }
    });
    p.on('exit', () => {
      const m = err.match(/([\d.]+) million guest instructions per host second/);
      m ? resolve(Number(m[1])) : reject(new Error(err));
    });
  });
}

(async () => {
  const args = process.getuid() === 0 ? ['--no-sandbox'] : [];
  const browser = await chromium.launch({ executablePath: chromiumPath, args });
  for (const [image, limit] of workloads) {
    const base = ['--stats', ...(limit ? ['--max-instructions', String(limit)] : [])];
    const file = path.join(imageDir, image);
    const results = { plain: [], panel: [], page: [] };
    for (let i = 0; i < runs; ++i) {
      results.plain.push(await runOnce([...base, file]));
      results.panel.push(await runOnce(['--panel', '0', '--panel-start', ...base, file]));
      let page = null;
      results.page.push(await runOnce(['--panel', '0', ...base, file], async (url) => {
        page = await browser.newPage();
        await page.goto(url);
      }));
      if (page) await page.close();
    }
    const m = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, median(v)]));
    console.log(`${image}: without --panel ${m.plain} | panel, no page ${m.panel} | page open ${m.page} ` +
                `(page/plain ${(m.page / m.plain).toFixed(3)}) million guest instructions per host second`);
  }
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
