// Real Markdown for the fidelity harness and the benchmarks: the README (and
// docs) files that installed packages ship, and the CommonMark reference text.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

export const root = join(import.meta.dirname, '../..');

export const referenceTextPath = join(root, 'node_modules/commonmark-spec/spec.txt');

export function referenceText(): string {
  return readFileSync(referenceTextPath, 'utf8');
}

// Markdown files of more than 1 KB under node_modules, in path order: every
// README, and with `docs` also the .md files under a docs folder.
export function packageMarkdownFiles({ docs }: { docs: boolean }): string[] {
  const found: string[] = [];
  const walk = (dir: string, depth: number) => {
    if (depth > 6) return;
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isSymbolicLink()) continue;
      if (entry.isDirectory()) walk(path, depth + 1);
      else if (
        /^readme\.md$/i.test(entry.name) ||
        (docs && /\/docs\//.test(path) && entry.name.endsWith('.md'))
      ) {
        if (statSync(path).size > 1024) found.push(path);
      }
    }
  };
  walk(join(root, 'node_modules'), 0);
  return found.sort();
}
