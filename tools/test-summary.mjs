// Adds up the results of every test layer into the last line of `make test`.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2] ?? 'test-results';
let passed = 0;
let failed = 0;
let skipped = 0;
const notes = [];

const junit = join(dir, 'ctest.xml');
if (existsSync(junit)) {
  const xml = readFileSync(junit, 'utf8');
  const suite = /<testsuite\b[^>]*>/.exec(xml)?.[0] ?? '';
  const attr = (n) => Number(new RegExp(`${n}="(\\d+)"`).exec(suite)?.[1] ?? 0);
  const total = attr('tests');
  const f = attr('failures') + attr('errors');
  const s = attr('skipped') + attr('disabled');
  passed += total - f - s;
  failed += f;
  skipped += s;
}

for (const name of ['unit', 'browser', 'desktop']) {
  const file = join(dir, `${name}.json`);
  if (!existsSync(file)) continue;
  try {
    const r = JSON.parse(readFileSync(file, 'utf8'));
    passed += r.numPassedTests ?? 0;
    failed += r.numFailedTests ?? 0;
    skipped += (r.numPendingTests ?? 0) + (r.numTodoTests ?? 0);
    // A suite that failed to load has no tests but is still a failure.
    const broken = (r.testResults ?? []).filter(
      (t) => t.status === 'failed' && (t.assertionResults ?? []).length === 0,
    );
    failed += broken.length;
  } catch (e) {
    notes.push(`${name}: unreadable results (${e.message})`);
    failed += 1;
  }
}

const failedLayers = existsSync(join(dir, 'failed-layers'))
  ? readFileSync(join(dir, 'failed-layers'), 'utf8').split('\n').filter(Boolean)
  : [];
// A layer that failed without recording a failing test (it crashed, or lint) counts once.
for (const layer of failedLayers) {
  const recorded = {
    'host-core': 'ctest.xml',
    unit: 'unit.json',
    browser: 'browser.json',
    desktop: 'desktop.json',
  }[layer];
  if (!recorded || !existsSync(join(dir, recorded))) {
    notes.push(`layer ${layer} failed`);
    failed += 1;
  }
}
if (failedLayers.length && failed === 0) failed = failedLayers.length;

for (const n of notes) console.log(n);
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed > 0 ? 1 : 0);
