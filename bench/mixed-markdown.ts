// A document of real code blocks, formulas and diagrams between real prose
// for the benchmarks: 300 highlighted code blocks, 200 formulas and 5
// diagrams, the code blocks those the installed packages' READMEs hold and
// the prose around them those READMEs' paragraphs, filled up with prose to
// about the size asked for.
import { readFileSync } from 'node:fs';
import { packageMarkdownFiles } from '../tests/harness/corpus';

const formulas = [
  '$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$',
  'Inline $a_i^2 + b_i^2 \\le \\sqrt{c}$ in a sentence.',
  '$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$',
  'The mean $\\bar{x} = \\frac{1}{n}\\sum_i x_i$ and $\\sigma^2$.',
];

const diagrams = [
  'graph TD\n  A[Open] --> B{Edited?}\n  B -->|yes| C[Save]\n  B -->|no| D[Close]\n  C --> D',
  'sequenceDiagram\n  Reader->>Host: open\n  Host-->>Reader: text\n  Reader->>Host: save\n  Host-->>Reader: done',
  'classDiagram\n  Document <|-- Note\n  Document : +text\n  Document : +save()\n  Note : +tags',
  'stateDiagram-v2\n  [*] --> Clean\n  Clean --> Dirty: edit\n  Dirty --> Clean: save\n  Dirty --> [*]: close',
  'pie title Blocks\n  "code" : 300\n  "formulas" : 200\n  "diagrams" : 5',
];

export function mixedDocument(bytes: number): string {
  const code: string[] = [];
  const prose: string[] = [];
  for (const path of packageMarkdownFiles({ docs: false })) {
    const text = readFileSync(path, 'utf8');
    for (const m of text.matchAll(
      /^```(js|javascript|ts|typescript|json|sh|bash|css|html)\n[\s\S]*?\n```$/gm,
    ))
      if (m[0].length < 2_000) code.push(m[0]);
    for (const block of text.split(/\n\s*\n/))
      if (/^[A-Za-z][^\n]{60,400}\.$/.test(block.trim())) prose.push(block.trim());
  }
  if (code.length === 0 || prose.length === 0) throw new Error('no code blocks or prose among the READMEs');
  const parts: string[] = [];
  for (let i = 0; i < 505; i++) {
    if (i % 101 === 50) parts.push('```mermaid\n' + diagrams[(i / 101) | 0] + '\n```');
    else if (i % 5 < 3) parts.push(code[i % code.length]);
    else parts.push(formulas[i % formulas.length]);
    parts.push(prose[i % prose.length]);
  }
  let text = parts.join('\n\n');
  for (let i = 0; text.length < bytes; i++) text += '\n\n' + prose[i % prose.length];
  return text + '\n';
}
