// Guest speed with the panel: boardsim --stats without --panel, with the
// panel but no page, and with a page open in headless Chromium the whole
// run. Prints the medians and the best of RUNS runs of each: million guest
// instructions per host second as --stats reports them, and the medians per
// second of CPU time that boardsim's threads used (it includes the panel's
// server thread).
//
//   node panel_speed.js BOARDSIM BOARD_IMAGE_DIR TEST_IMAGE_DIR CHROMIUM [RUNS [IMAGE,...]]
//
// IMAGE names limit the run to those workloads (panel_uart_heavy.elf, ...).
'use strict';

const { spawn } = require('child_process');
const path = require('path');
const { chromium } = require('playwright-core');

const [boardsim, imageDir, testImageDir, chromiumPath, runsArg, only] = process.argv.slice(2);
const runs = Number(runsArg || 5);
// Runs of a few seconds each, so the page is open for many updates. The
// first two are UART-heavy: log lines from printf (uart_heavy.cpp, 14.8 MB
// in 1274 million instructions) and bytes stored to the UART without pause
// (tests/flood.S; every line is a write to standard output, so it runs
// slowly, and only 20 million instructions).
const workloads = [
  [path.join(testImageDir, 'panel_uart_heavy.elf'), 0],
  [path.join(testImageDir, 'panel_flood.elf'), 20000000],
  [path.join(imageDir, 'cachetest.elf'), 2000000000],
  [path.join(imageDir, 'hashbench.elf'), 6000000000],
  [path.join(imageDir, 'taskbench.elf'), 0],
];

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

// Runs boardsim under a small Python wrapper that reports its CPU time;
// `onUrl` gets the panel's address when it is printed.
const kCpuTimer = 'import resource, subprocess, sys\n' +
  'subprocess.run(sys.argv[1:])\n' +
  'r = resource.getrusage(resource.RUSAGE_CHILDREN)\n' +
  'print("cpu seconds %.6f" % (r.ru_utime + r.ru_stime), file=sys.stderr)\n';

function runOnce(args, onUrl) {
  return new Promise((resolve, reject) => {
    const p = spawn('python3', ['-c', kCpuTimer, boardsim, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    let told = false;
    p.stderr.on('data', (d) => {
      err += d;
      const m = err.match(/front panel at (\S+)/);
      if (m && onUrl && !told) { told = true; onUrl(m[1]); }
    });
    p.on('exit', () => {
      const wall = err.match(/([\d.]+) million guest instructions per host second/);
      const count = err.match(/instructions (\d+)\n/);
      const cpu = err.match(/cpu seconds ([\d.]+)/);
      if (!wall || !count || !cpu) return reject(new Error(err));
      resolve({ wall: Number(wall[1]), cpu: Number(count[1]) / Number(cpu[1]) / 1e6 });
    });
  });
}

(async () => {
  const args = process.getuid() === 0 ? ['--no-sandbox'] : [];
  const browser = await chromium.launch({ executablePath: chromiumPath, args });
  const wanted = only ? only.split(',') : null;
  for (const [file, limit] of workloads.filter(([f]) => !wanted || wanted.includes(path.basename(f)))) {
    const base = ['--stats', ...(limit ? ['--max-instructions', String(limit)] : [])];
    const image = path.basename(file);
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
    const line = (key, pick) => {
      const m = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, pick(v.map((r) => r[key]))]));
      return `without --panel ${m.plain.toPrecision(3)} | panel, no page ${m.panel.toPrecision(3)} | ` +
             `page open ${m.page.toPrecision(3)} (page/without ${(m.page / m.plain).toFixed(3)})`;
    };
    // The best run is the one the rest of the machine disturbed least.
    const best = (values) => Math.max(...values);
    console.log(`${image}, per host second, median: ${line('wall', median)}`);
    console.log(`${image}, per host second, best:   ${line('wall', best)}`);
    console.log(`${image}, per CPU second, median:  ${line('cpu', median)}`);
  }
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
