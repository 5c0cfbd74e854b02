/* global process, setTimeout, clearTimeout, fetch, console */
// Desktop host against a bare WebKitGTK view (bare_view.cpp), measured in
// the same run and interleaved, so load on the machine falls on both alike:
// cold start to first contentful paint, memory of all processes (PSS) idle
// with a 100 KB document open, the stripped executable's size, bridge round
// trips, and 50 MiB file reads and writes through the bridge.
// Prints table rows: | figure | value | reference | ratio | goal |
// Runs under Xvfb and a private D-Bus session (see ../host-shell.sh).
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, readFileSync, statSync } from 'node:fs';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const build = process.env.VELDRANE_BUILD_DIR ?? 'build';
const appBin = join(build, 'veldrane-automation');
const shippedBin = join(build, 'veldrane');
const refBin = join(build, 'bare-webview');
// Sixteen pairs: a start varies by 50 ms or more here, and the median of
// ten moved the ratio by some 0.03 from run to run.
const starts = Number(process.env.BENCH_STARTS ?? 16);
const memoryRuns = Number(process.env.BENCH_MEMORY_RUNS ?? 3);
const transferRuns = Number(process.env.BENCH_TRANSFER_RUNS ?? 3);
// BENCH_PARTS picks rows for a quick look at one figure: start, memory, size, bridge.
const parts = new Set((process.env.BENCH_PARTS ?? 'start,memory,size,bridge').split(','));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const nowMs = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, as g_get_monotonic_time

async function descendants(root) {
  const parent = new Map();
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const all = [root];
  for (let i = 0; i < all.length; i++) for (const [pid, ppid] of parent) if (ppid === all[i]) all.push(pid);
  return all;
}

async function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(await readFile(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {
      /* gone */
    }
  }
  return total;
}

// One cold start: process start to first contentful paint.
async function coldStart(bin) {
  const home = await mkdtemp(join(tmpdir(), 'bench-home-'));
  const t0 = nowMs();
  const child = spawn(bin, ['--report-paint'], {
    env: { ...process.env, HOME: home },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const painted = await new Promise((ok, fail) => {
    let err = '';
    let drawWait = null;
    const timer = setTimeout(() => fail(new Error(`${bin}: no paint within 60 s\n${err}`)), 60_000);
    const finish = (result) => {
      clearTimeout(timer);
      clearTimeout(drawWait);
      ok(result);
    };
    child.stderr.on('data', (d) => {
      err += d;
      // The process's monotonic and wall clocks when the message came, and
      // the paint on the page's clock (wall) and from its navigation's start:
      // the paint's own moment, not the message's (bare_view.cpp).
      const m = /\[bench\] first-contentful-paint now ([\d.]+) wall ([\d.]+) painted ([\d.]+) ([\d.]+)/.exec(
        err,
      );
      if (!m) return;
      const [now, wall, paintedWall, page] = m.slice(1).map(Number);
      const at = now - (wall - paintedWall);
      // Then the first time the view was drawn into the window after it:
      // when that paint reached the screen (not told, when no draw follows
      // within 5 s).
      const shown = [...err.matchAll(/\[bench\] draw ([\d.]+)/g)]
        .map((d) => Number(d[1]))
        .find((t) => t >= at);
      if (shown === undefined && !drawWait)
        drawWait = setTimeout(() => finish({ at, page, lag: wall - paintedWall, shown: NaN }), 5000);
      if (shown !== undefined) finish({ at, page, lag: wall - paintedWall, shown });
    });
  });
  const helpers = (await descendants(child.pid)).filter((p) => p !== child.pid);
  const exited = new Promise((r) => child.on('exit', r));
  child.kill('SIGTERM');
  await exited;
  for (const pid of helpers) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* gone */
    }
  }
  await rm(home, { recursive: true, force: true });
  return { total: painted.at - t0, page: painted.page, lag: painted.lag, shown: painted.shown - t0 };
}

function freePort() {
  return new Promise((ok) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function wd(base, method, path, body) {
  const r = await fetch(base + path, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await r.json();
  if (!r.ok) throw new Error(`${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// A WebDriver session of the given binary: run(script, args) runs an async
// page script; pids() are the browser's processes (the driver left out).
async function openSession(bin, home, args = []) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, HOME: home },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(base + '/status')).ok) break;
    } catch {
      /* starting */
    }
    await sleep(50);
  }
  const { sessionId } = await wd(base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: bin, args: ['--automation', ...args] } },
    },
  });
  const s = `/session/${sessionId}`;
  await wd(base, 'POST', `${s}/timeouts`, { script: 600_000 });
  const sync = (script, a = []) => wd(base, 'POST', `${s}/execute/sync`, { script, args: a });
  for (let i = 0; i < 200 && !(await sync('return document.readyState === "complete"')); i++)
    await sleep(100);
  return {
    run: (script, a = []) => wd(base, 'POST', `${s}/execute/async`, { script, args: a }),
    sync,
    pids: async () => (await descendants(driver.pid)).filter((p) => p !== driver.pid),
    close: async () => {
      await wd(base, 'DELETE', s).catch(() => undefined);
      driver.kill('SIGTERM');
    },
  };
}

// Page-side measurements; `call` differs between the host and the reference.
const pageBench = `
  const [kind, size, path, done] = arguments;
  const host = !!window.__VELDRANE__;
  const call = host
    ? (c, a, o) => window.__VELDRANE__.invoke(c, a, o)
    : async (c, a) => {
        if (c === 'read') return (await fetch('bare://localhost/blob?n=' + size)).arrayBuffer();
        const r = await fetch('bare://localhost/echo', { method: 'POST', body: a instanceof ArrayBuffer ? a : JSON.stringify(a) });
        return r.text();
      };
  (async () => {
    if (kind === 'roundtrips') {
      // The page's clock is coarse (about 1 ms), so calls are timed in a batch.
      const t = performance.now();
      for (let i = 0; i < size; i++) await call(host ? 'plugin:path|join' : 'echo', { paths: ['/a', 'b'] });
      return (performance.now() - t) / size;
    }
    const t = performance.now();
    if (kind === 'write') {
      await call(host ? 'plugin:fs|write_text_file' : 'write', new Uint8Array(size).fill(65).buffer, { headers: { path: encodeURIComponent(path) } });
    } else {
      const got = await call(host ? 'plugin:fs|read_text_file' : 'read', { path });
      if (got.byteLength !== size) throw new Error('short read ' + got.byteLength);
    }
    return performance.now() - t;
  })().then(done, (e) => done('error: ' + e));
`;

// Rows go to BENCH_ROWS when given: helper daemons of the session share stdout.
const emit = (line) =>
  process.env.BENCH_ROWS ? appendFileSync(process.env.BENCH_ROWS, line + '\n') : console.log(line);
const fmt = (x) => (x >= 100 ? x.toFixed(0) : x >= 10 ? x.toFixed(1) : x.toFixed(2));
const verdict = (met) => (met ? 'met' : 'missed');

function ratioRow(figure, value, reference, unit, goal) {
  const ratio = value / reference;
  emit(
    `| ${figure} | ${fmt(value)} ${unit} | ${fmt(reference)} ${unit} | ${ratio.toFixed(2)} | ≤ ${goal.toFixed(2)} × — ${verdict(ratio <= goal)} |`,
  );
}

// 1. Cold start, interleaved.
if (parts.has('start')) {
  const app = [];
  const ref = [];
  // In turn which goes first (ABBA): a start measured just after another
  // program's start and exit ran 20-60 ms slower here, by position alone.
  for (let i = 0; i < starts; i++) {
    if (i % 2 === 0) {
      ref.push(await coldStart(refBin));
      app.push(await coldStart(appBin));
    } else {
      app.push(await coldStart(appBin));
      ref.push(await coldStart(refBin));
    }
  }
  ratioRow(
    `cold start, process start to first paint of / (median of ${starts}; bare view loads an empty page from a custom scheme)`,
    median(app.map((s) => s.total)),
    median(ref.map((s) => s.total)),
    'ms',
    1.1,
  );
  // Where the difference lies: the page's own share, from the start of its
  // navigation to its first paint (loading, script, layout, fonts, paint).
  const page = median(app.map((s) => s.page));
  const bare = median(ref.map((s) => s.page));
  emit(
    `| cold start, of which the page: navigation start to first paint (same runs) | ${fmt(page)} ms | ${fmt(bare)} ms | ${(page / bare).toFixed(2)} | report |`,
  );
  // The same starts until the paint was on the screen: the first time the
  // view was drawn into its window after it.
  const drawn = (starts) => starts.map((s) => s.shown).filter(Number.isFinite);
  const shown = drawn(app).length ? median(drawn(app)) : NaN;
  const bareShown = drawn(ref).length ? median(drawn(ref)) : NaN;
  const either = (x) => (Number.isFinite(x) ? `${fmt(x)} ms` : '—');
  emit(
    `| cold start, until that paint is drawn in the window (same runs) | ${either(shown)} | ${either(bareShown)} | ${Number.isFinite(shown / bareShown) ? (shown / bareShown).toFixed(2) : '—'} | report |`,
  );
  // What measuring the message's arrival instead of the paint would add.
  const lag = median(app.map((s) => s.lag));
  const bareLag = median(ref.map((s) => s.lag));
  emit(
    `| cold start, the paint's report: from the paint to its message reaching the process (same runs; not counted above) | ${fmt(lag)} ms | ${fmt(bareLag)} ms | ${(lag / bareLag).toFixed(2)} | report |`,
  );
}

// 2. Memory: every process of the browser, idle 5 s after load; the host
// with a 100 KB Markdown document open, the bare view with its empty page.
const work = await mkdtemp(join(tmpdir(), 'bench-host-shell-'));
if (parts.has('memory')) {
  let doc = '';
  for (const name of (await readdir('node_modules')).sort()) {
    if (doc.length >= 100 * 1024) break;
    try {
      doc += readFileSync(join('node_modules', name, 'README.md'), 'utf8') + '\n\n';
    } catch {
      /* no README */
    }
  }
  doc = doc.slice(0, doc.lastIndexOf('\n', 100 * 1024) + 1);
  const docPath = join(work, 'bench-100k.md');
  await writeFile(docPath, doc);
  const app = [];
  const ref = [];
  for (let i = 0; i < memoryRuns; i++) {
    const bare = await openSession(refBin, work);
    await sleep(5000);
    ref.push(await pssKiB(await bare.pids()));
    await bare.close();

    const host = await openSession(appBin, work, [`--dialog=${docPath}`, `--dialog=${docPath}`]);
    // Ctrl+O once the frame is up (its key listener is mounted with it),
    // again if the first press came too early.
    const opened =
      'return !!document.querySelector(".file.on") && !!document.querySelector("[contenteditable]")';
    for (let press = 0; press < 2 && !(await host.sync(opened)); press++) {
      for (let t = 0; t < 300 && !(await host.sync('return !!document.querySelector(".hint")')); t++)
        await sleep(100);
      await host.sync(
        `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, bubbles: true }))`,
      );
      for (let t = 0; t < 150 && !(await host.sync(opened)); t++) await sleep(100);
    }
    if (!(await host.sync(opened))) throw new Error('the document did not open');
    await sleep(5000);
    app.push(await pssKiB(await host.pids()));
    await host.close();
  }
  ratioRow(
    `memory of all processes (PSS), idle 5 s after load, 100 KB document open (median of ${memoryRuns})`,
    median(app) / 1024,
    median(ref) / 1024,
    'MiB',
    1.15,
  );
}

// 3. The shipped executable, stripped; the interface is linked into it.
if (parts.has('size')) {
  const stripped = join(work, 'veldrane-stripped');
  execFileSync('strip', ['--strip-all', '-o', stripped, shippedBin]);
  const mb = statSync(stripped).size / 1e6;
  emit(
    `| executable size, stripped, interface included | ${mb.toFixed(2)} MB | — | — | ≤ 6 MB — ${verdict(mb <= 6)} |`,
  );
}

// 4 and 5. Both views open at once; their calls alternate.
if (parts.has('bridge')) {
  const host = await openSession(appBin, work);
  const bare = await openSession(refBin, work);
  const check = (v, what) => {
    if (typeof v === 'string') throw new Error(`${what}: ${v}`);
    return v;
  };
  const hostTrips = [];
  const bareTrips = [];
  for (let i = 0; i < 15; i++) {
    hostTrips.push(check(await host.run(pageBench, ['roundtrips', 200, '']), 'host round trips'));
    bareTrips.push(check(await bare.run(pageBench, ['roundtrips', 200, '']), 'bare round trips'));
  }
  const trip = median(hostTrips);
  emit(
    `| bridge round trip, small request (plugin:path\\|join; median of ${hostTrips.length} batches of 200 calls, interleaved; reference: a bare custom-scheme fetch) | ${trip.toFixed(3)} ms | ${median(bareTrips).toFixed(3)} ms | ${(trip / median(bareTrips)).toFixed(2)} | ≤ 0.3 ms — ${verdict(trip <= 0.3)} |`,
  );

  const size = 50 * 1048576;
  const path = join(work, 'bench-50.md');
  const t = { hostWrite: [], bareWrite: [], hostRead: [], bareRead: [] };
  for (let i = 0; i < transferRuns; i++) {
    t.hostWrite.push(check(await host.run(pageBench, ['write', size, path]), 'host write'));
    t.bareWrite.push(check(await bare.run(pageBench, ['write', size, path]), 'bare write'));
    t.hostRead.push(check(await host.run(pageBench, ['read', size, path]), 'host read'));
    t.bareRead.push(check(await bare.run(pageBench, ['read', size, path]), 'bare read'));
  }
  await host.close();
  await bare.close();
  ratioRow(
    `50 MiB file written through the bridge, including the atomic fsync'd replace (median of ${transferRuns}; reference: the same bytes uploaded to a bare custom scheme, kept in memory)`,
    median(t.hostWrite),
    median(t.bareWrite),
    'ms',
    1.5,
  );
  ratioRow(
    `50 MiB file read through the bridge (median of ${transferRuns}; reference: the web view fetching 50 MiB from a custom scheme out of memory)`,
    median(t.hostRead),
    median(t.bareRead),
    'ms',
    1.5,
  );
}
await rm(work, { recursive: true, force: true });
