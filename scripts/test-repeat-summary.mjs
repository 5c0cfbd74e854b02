// Reads the rounds of scripts/test-repeat.sh (<layer>-<round>.json and .log)
// and lists every test that failed at least once: failures/runs and the
// first lines of each distinct error. Exits 1 when anything failed.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const dir = process.argv[2] ?? 'test-repeat';
const root = process.cwd();
// key -> { runs, failures, errors: Map<first error line, { count, text, rounds }> }
const tests = new Map();
const broken = [];
let rounds = 0;

const firstLines = (text, n) =>
  String(text)
    .split('\n')
    .filter((l) => l.trim())
    .slice(0, n)
    .join('\n');

function record(key, failed, message, round, ms) {
  const t = tests.get(key) ?? { runs: 0, failures: 0, errors: new Map() };
  tests.set(key, t);
  t.runs++;
  if (!failed) return;
  t.failures++;
  const head = firstLines(message, 1) || '(no message)';
  const e = t.errors.get(head) ?? { count: 0, text: firstLines(message, 6), rounds: [] };
  t.errors.set(head, e);
  e.count++;
  // A test that ran out of time has no message of its own here, only the
  // runner's stack: how long it ran tells.
  e.rounds.push(ms === undefined ? round : `${round} after ${Math.round(ms)} ms`);
}

const runs = readdirSync(dir)
  .map((f) => /^(browser|desktop)-(\d+)\.log$/.exec(f))
  .filter(Boolean)
  .sort((a, b) => a[1].localeCompare(b[1]) || Number(a[2]) - Number(b[2]));
for (const [, layer, round] of runs) {
  rounds = Math.max(rounds, Number(round));
  const name = `${layer} round ${round}`;
  const json = join(dir, `${layer}-${round}.json`);
  if (!existsSync(json)) {
    // The run ended before vitest wrote its results (a crash, a display that
    // would not start): the end of its log says why.
    const log = readFileSync(join(dir, `${layer}-${round}.log`), 'utf8');
    broken.push(`${name}: no results\n${log.split('\n').slice(-15).join('\n')}`);
    continue;
  }
  const result = JSON.parse(readFileSync(json, 'utf8'));
  for (const file of result.testResults ?? []) {
    const path = relative(root, file.name);
    const cases = file.assertionResults ?? [];
    // A file that failed outside any test (a hook, an import) has a message
    // of its own, with or without tests under it.
    if (file.status === 'failed' && (cases.length === 0 || !cases.some((c) => c.status === 'failed')))
      record(`${path} (the file itself)`, true, file.message || 'failed without a failing test', round);
    else if (cases.length === 0) record(`${path} (the file itself)`, false, '', round);
    for (const c of cases) {
      if (c.status !== 'passed' && c.status !== 'failed') continue;
      const title = [...(c.ancestorTitles ?? []), c.title].join(' > ');
      const message = (c.failureMessages ?? []).join('\n');
      record(`${path} > ${title}`, c.status === 'failed', message, round, c.duration);
    }
  }
}

const failing = [...tests.entries()]
  .filter(([, t]) => t.failures > 0)
  .sort((a, b) => b[1].failures - a[1].failures);
const runCount = [...tests.values()].reduce((n, t) => n + t.runs, 0);
console.log(`\n${tests.size} tests, ${runCount} runs over ${rounds} round(s) in ${dir}/`);
for (const b of broken) console.log(`\nBROKEN ${b}`);
if (failing.length === 0 && broken.length === 0) {
  console.log('no test failed');
  process.exit(0);
}
console.log(`\n| failures/runs | test |\n|---|---|`);
for (const [key, t] of failing) console.log(`| ${t.failures}/${t.runs} | ${key} |`);
for (const [key, t] of failing) {
  console.log(`\n${key}: failed ${t.failures} of ${t.runs}`);
  for (const e of t.errors.values())
    console.log(`  ${e.count}x (round ${e.rounds.join(', ')}):\n${e.text.replace(/^/gm, '    ')}`);
}
process.exit(1);
