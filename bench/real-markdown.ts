// Real Markdown of about `bytes` for the benchmarks: the installed packages'
// READMEs one after another, repeated as needed, cut at a blank line.
import { readFileSync } from 'node:fs';
import { packageMarkdownFiles } from '../tests/harness/corpus';

export function realMarkdown(bytes: number): string {
  const all = packageMarkdownFiles({ docs: false })
    .map((path) => readFileSync(path, 'utf8'))
    .join('\n\n');
  let text = all;
  while (text.length < bytes) text += '\n\n' + all;
  const cut = text.indexOf('\n\n', bytes);
  return text.slice(0, cut === -1 ? bytes : cut) + '\n';
}
