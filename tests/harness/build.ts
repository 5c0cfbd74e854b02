// Builds the editor harness once for a test run, when its sources are newer
// than the last build.
import { statSync, readdirSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { build } from 'vite';

const root = resolve(import.meta.dirname, '../..');
export const harnessDir = join(root, 'out/harness');

function newest(dir: string): number {
  let time = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    time = Math.max(time, entry.isDirectory() ? newest(path) : statSync(path).mtimeMs);
  }
  return time;
}

export async function buildHarness(): Promise<string> {
  const marker = join(harnessDir, 'index.html');
  const sources = Math.max(
    newest(join(root, 'ui')),
    newest(join(root, 'tests/harness')),
    newest(join(root, 'assets/styles')),
  );
  if (!existsSync(marker) || statSync(marker).mtimeMs < sources) {
    await build({ configFile: join(root, 'tests/harness/vite.config.ts') });
  }
  return harnessDir;
}
