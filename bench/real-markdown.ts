// Real Markdown of a given size for the benchmarks: the installed packages'
// READMEs one after another, repeated as needed, cut at a blank line.
import { readFileSync } from 'node:fs';
import { packageMarkdownFiles } from '../tests/harness/corpus';

let readmes: string | null = null;

/** `all` repeated to about `bytes`, cut at a blank line. */
export function cutTo(all: string, bytes: number): string {
  let text = all;
  while (text.length < bytes) text += '\n\n' + all;
  const cut = text.indexOf('\n\n', bytes);
  return text.slice(0, cut === -1 ? bytes : cut) + '\n';
}

export function realMarkdown(bytes: number): string {
  // Read once per run, whatever the number of sizes asked for.
  readmes ??= packageMarkdownFiles({ docs: false })
    .map((path) => readFileSync(path, 'utf8'))
    .join('\n\n');
  return cutTo(readmes, bytes);
}
