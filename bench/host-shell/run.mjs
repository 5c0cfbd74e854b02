/* global process, setTimeout, clearTimeout, fetch, console */
// Desktop host against a bare WebKitGTK view, measured in the same run:
// cold start to first contentful paint, memory of all processes (PSS),
// bridge round trips, and 5 MB / 50 MB file reads and writes through the
// bridge. Prints table rows: | figure | value | reference | ratio | goal |
// Runs under Xvfb and a private D-Bus session (see ../host-shell.sh).
import { spawn } from 'node:child_process';
import { appendFileSync } from 'node:fs';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const build = process.env.VELDRANE_BUILD_DIR ?? 'build';
const appBin = join(build, 'veldrane-automation');
const refBin = join(build, 'bare-webview');
const starts = Number(process.env.BENCH_STARTS ?? 5);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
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

async function pssKiB(root) {
  let total = 0;
  for (const pid of await descendants(root)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(await readFile(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {
      /* gone */
    }
  }
  return total;
}

// One cold start: process start to first contentful paint, then PSS once settled.
async function coldStart(bin) {
  const home = await mkdtemp(join(tmpdir(), 'bench-home-'));
  const t0 = nowMs();
  const child = spawn(bin, ['--report-paint'], {
    env: { ...process.env, HOME: home },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const painted = await new Promise((ok, fail) => {
    let err = '';
    const timer = setTimeout(() => fail(new Error(`${bin}: no paint within 60 s\n${err}`)), 60_000);
    child.stderr.on('data', (d) => {
      err += d;
      const m = /\[bench\] first-contentful-paint ([\d.]+)/.exec(err);
      if (m) {
        clearTimeout(timer);
        ok(Number(m[1]));
      }
    });
  });
  await sleep(3000);
  const pss = await pssKiB(child.pid);
  const exited = new Promise((r) => child.on('exit', r));
  child.kill('SIGTERM');
  await exited;
  for (const pid of await descendants(child.pid)) if (pid !== child.pid) process.kill(pid, 'SIGKILL');
  await rm(home, { recursive: true, force: true });
  return { ms: painted - t0, pss };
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

// Runs async page scripts in a WebDriver session of the given binary.
async function withSession(bin, home, fn) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, HOME: home },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  try {
    for (let i = 0; i < 200; i++) {
      try {
        if ((await fetch(base + '/status')).ok) break;
      } catch {
        /* starting */
      }
      await sleep(50);
    }
    const { sessionId } = await wd(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: bin, args: ['--automation'] } } },
    });
    const s = `/session/${sessionId}`;
    await wd(base, 'POST', `${s}/timeouts`, { script: 600_000 });
    for (
      let i = 0;
      i < 200 &&
      !(await wd(base, 'POST', `${s}/execute/sync`, {
        script: 'return document.readyState === "complete"',
        args: [],
      }));
      i++
    )
      await sleep(100);
    const run = (script, args = []) => wd(base, 'POST', `${s}/execute/async`, { script, args });
    try {
      return await fn(run);
    } finally {
      await wd(base, 'DELETE', s).catch(() => undefined);
    }
  } finally {
    driver.kill('SIGTERM');
  }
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
      const n = 300, t = performance.now();
      for (let i = 0; i < n; i++) await call(host ? 'plugin:path|join' : 'echo', { paths: ['/a', 'b'] });
      return n / ((performance.now() - t) / 1000);
    }
    const bytes = new Uint8Array(size).fill(65).buffer;
    const times = [];
    for (let i = 0; i < 3; i++) {
      const t = performance.now();
      if (kind === 'write') await call(host ? 'plugin:fs|write_text_file' : 'write', bytes.slice(0), { headers: { path: encodeURIComponent(path) } });
      else {
        const got = await call(host ? 'plugin:fs|read_text_file' : 'read', { path });
        if (got.byteLength !== size) throw new Error('short read ' + got.byteLength);
      }
      times.push(performance.now() - t);
    }
    times.sort((a, b) => a - b);
    return times[1];
  })().then(done, (e) => done('error: ' + e));
`;

// Rows go to BENCH_ROWS when given: helper daemons of the session share stdout.
const emit = (line) =>
  process.env.BENCH_ROWS ? appendFileSync(process.env.BENCH_ROWS, line + '\n') : console.log(line);

function row(figure, value, reference, unit, goal, higherIsBetter = false) {
  const ratio = value / reference;
  const fmt = (x) => (x >= 100 ? x.toFixed(0) : x.toFixed(1));
  emit(
    `| ${figure} | ${fmt(value)} ${unit} | ${fmt(reference)} ${unit} | ${ratio.toFixed(2)}${higherIsBetter ? ' (higher is better)' : ''} | ${goal} |`,
  );
}

const app = [];
const ref = [];
for (let i = 0; i < starts; i++) {
  // Interleaved, so load on the machine falls on both alike.
  ref.push(await coldStart(refBin));
  app.push(await coldStart(appBin));
}
row(
  'cold start to first paint of / (median of ' + starts + ')',
  median(app.map((r) => r.ms)),
  median(ref.map((r) => r.ms)),
  'ms',
  '≤ 1.5× bare view',
);
row(
  'memory of all processes, PSS (median)',
  median(app.map((r) => r.pss)) / 1024,
  median(ref.map((r) => r.pss)) / 1024,
  'MiB',
  '≤ 1.5× bare view',
);

const home = await mkdtemp(join(tmpdir(), 'bench-bridge-home-'));
const results = {};
for (const [name, bin] of [
  ['app', appBin],
  ['ref', refBin],
]) {
  results[name] = await withSession(bin, home, async (run) => {
    const out = { roundtrips: await run(pageBench, ['roundtrips', 0, '']) };
    for (const mb of [5, 50]) {
      const path = join(home, `bench-${mb}.md`);
      out[`write${mb}`] = await run(pageBench, ['write', mb * 1048576, path]);
      out[`read${mb}`] = await run(pageBench, ['read', mb * 1048576, path]);
    }
    return out;
  });
}
await rm(home, { recursive: true, force: true });
for (const [k, v] of Object.entries(results.app))
  if (typeof v !== 'number') throw new Error(`host ${k}: ${v}`);
for (const [k, v] of Object.entries(results.ref))
  if (typeof v !== 'number') throw new Error(`reference ${k}: ${v}`);
row(
  'bridge round trips (plugin:path|join)',
  results.app.roundtrips,
  results.ref.roundtrips,
  '/s',
  '≥ 0.5× bare scheme',
  true,
);
for (const mb of [5, 50]) {
  row(
    `${mb} MB file write through the bridge`,
    results.app[`write${mb}`],
    results.ref[`write${mb}`],
    'ms',
    '≤ 3× bare upload',
  );
  row(
    `${mb} MB file read through the bridge`,
    results.app[`read${mb}`],
    results.ref[`read${mb}`],
    'ms',
    '≤ 3× bare download',
  );
}
