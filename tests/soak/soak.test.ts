// Open, edit, save, rename and close a document SOAK_ITERATIONS times
// (1,000 unless told) in the desktop host through WebDriver, with real files
// in the user's Documents folder. Memory of every process of the app (PSS,
// the host and WebKit's processes), the host's open descriptors and the
// folder's contents are compared between a warmed-up start and the end.
import { existsSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { automationBinary, launchDesktop, type DesktopApp } from '../support/desktop';

const iterations = Number(process.env.SOAK_ITERATIONS ?? 1000);
const warmUp = Math.min(25, Math.floor(iterations / 4));

let home: string;
let folder: string;
let app: DesktopApp;

function hostPid(): number {
  const binary = resolve(automationBinary);
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(`HOME=${home}`))
        return Number(name);
    } catch {
      /* gone, or not ours */
    }
  }
  throw new Error('host process not found');
}

// The host and every process below it (WebKit's web and network processes,
// through the sandbox's launcher).
function family(root: number): number[] {
  const parent = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++)
    for (const [pid, ppid] of parent) if (ppid === out[i] && !out.includes(pid)) out.push(pid);
  return out;
}

// PSS in KiB by process name (the host, WebKitWebProcess, ...).
function pssKiB(pids: number[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      out.set(name, (out.get(name) ?? 0) + (m ? Number(m[1]) : 0));
    } catch {
      /* gone */
    }
  }
  return out;
}

const mib = (kib: number) => Math.round(kib / 1024);

// What each open descriptor of the host points at, for the report.
function descriptorTargets(pid: number): string[] {
  const out: string[] = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      out.push(readlinkSync(`/proc/${pid}/fd/${fd}`).replace(/\d+/g, 'N'));
    } catch {
      /* closed meanwhile */
    }
  }
  return out.sort();
}

interface Sample {
  pssMiB: number;
  byProcess: string;
  fds: number;
  targets: string[];
  processes: number;
}

// The engine collects and returns memory on its own timers: the lowest of a
// few readings over some idle seconds is what is still held.
async function sample(readings = 3): Promise<Sample> {
  const pid = hostPid();
  const pids = family(pid);
  const targets = descriptorTargets(pid);
  let pss = new Map<string, number>();
  let lowest = Infinity;
  for (let r = 0; r < readings; r++) {
    await app.session.executeAsync('setTimeout(arguments[0], 2000)');
    const now = pssKiB(pids);
    const total = [...now.values()].reduce((a, b) => a + b, 0);
    if (total < lowest) {
      lowest = total;
      pss = now;
    }
  }
  return {
    pssMiB: mib([...pss.values()].reduce((a, b) => a + b, 0)),
    byProcess: [...pss].map(([name, kib]) => `${name} ${mib(kib)}`).join(', '),
    fds: targets.length,
    targets,
    processes: pids.length,
  };
}

function key(k: string) {
  return app.session.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, bubbles: true }))`,
    [k],
  );
}

async function cycle(i: number): Promise<void> {
  const { session } = app;
  const name = `doc-${i}.md`;
  const renamed = `renamed-${i}.md`;
  await key('o');
  await session.waitFor(
    `return document.querySelector('.file.on .nm')?.textContent === ${JSON.stringify(name)}`,
  );
  await session.execute(
    `const raw = [...document.querySelectorAll('.lens .seg')].find((b) => /raw/i.test(b.textContent));
     if (!raw.classList.contains('on')) raw.click();`,
  );
  await session.waitFor('return document.querySelector("#editor")');
  await session.execute(
    `const area = document.querySelector('#editor');
     area.value = area.value + arguments[0];
     area.dispatchEvent(new InputEvent('input', { bubbles: true }));`,
    [`\nedit ${i}\n`],
  );
  await session.waitFor('return document.querySelector(".file.on.dirty")');
  await key('s');
  await session.waitFor(
    'return document.querySelector(".file.on") && !document.querySelector(".file.on.dirty")',
  );
  await session.execute(`document.querySelector('.doc-title .t.editable').click()`);
  await session.waitFor('return document.querySelector(".t-input")');
  await session.execute(
    `const input = document.querySelector('.t-input');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
    [renamed],
  );
  await session.waitFor(
    `return document.querySelector('.file.on .nm')?.textContent === ${JSON.stringify(renamed)}`,
  );
  await session.execute(`document.querySelector('.file.on .file-x').click()`);
  await session.waitFor('return document.querySelectorAll(".file").length === 0');
  const text = await readFile(join(folder, renamed), 'utf8');
  if (!text.endsWith(`edit ${i}\n`) || existsSync(join(folder, name)))
    throw new Error(`cycle ${i}: the file was not saved and renamed: ${JSON.stringify(text.slice(-40))}`);
}

beforeAll(async () => {
  home = await mkdtemp(join(tmpdir(), 'veldrane-soak-'));
  folder = join(home, 'Documents', 'soak');
  await mkdir(folder, { recursive: true });
  for (let i = 0; i < iterations; i++)
    await writeFile(join(folder, `doc-${i}.md`), `# Document ${i}\n\nSome text.\n`);
  app = await launchDesktop({
    home,
    dialogs: Array.from({ length: iterations }, (_, i) => join(folder, `doc-${i}.md`)),
  });
  await app.session.waitFor('return document.querySelector(".welcome")', 60_000);
});

afterAll(async () => {
  await app?.close();
  await rm(home, { recursive: true, force: true });
});

it(`opens, edits, saves, renames and closes ${iterations} documents without growing`, async () => {
  for (let i = 0; i < warmUp; i++) await cycle(i);
  const start = await sample();
  const began = Date.now();
  // A reading every tenth of the run shows a steady climb apart from noise.
  const every = Math.max(1, Math.round((iterations - warmUp) / 10));
  const series: number[] = [start.pssMiB];
  for (let i = warmUp; i < iterations; i++) {
    await cycle(i);
    if ((i - warmUp + 1) % every === 0 && i < iterations - 1) series.push((await sample(1)).pssMiB);
  }
  const seconds = Math.round((Date.now() - began) / 1000);
  const end = await sample();
  series.push(end.pssMiB);
  const names = (await readdir(folder)).sort();
  console.log(
    `soak: ${iterations} cycles (${iterations - warmUp} measured in ${seconds} s); ` +
      `PSS ${start.pssMiB} -> ${end.pssMiB} MiB over ${start.processes} -> ${end.processes} processes; ` +
      `host descriptors ${start.fds} -> ${end.fds}; ${names.length} files in the folder\n` +
      `  start: ${start.byProcess}\n  end:   ${end.byProcess}\n  PSS along the run (MiB): ${series.join(' ')}`,
  );
  // Every file was renamed; no temporary file of a write is left behind.
  expect(names.filter((n) => !/^renamed-\d+\.md$/.test(n))).toEqual([]);
  expect(names.length).toBe(iterations);
  const added = [...end.targets];
  for (const t of start.targets) added.splice(added.indexOf(t), added.indexOf(t) >= 0 ? 1 : 0);
  expect(end.fds, `descriptors added: ${added.join(', ')}`).toBeLessThanOrEqual(start.fds + 4);
  expect(end.processes).toBe(start.processes);
  // Beyond noise: a leak of even a few kilobytes a cycle over a thousand
  // cycles shows as tens of megabytes; the allowance is for the engine's
  // caches and collector timing.
  expect(end.pssMiB).toBeLessThanOrEqual(start.pssMiB * 1.15 + 24);
});
