// The folder search's own expression for a plain query finds exactly what the
// find bar's general expression finds, and a search lists lines only for the
// files the panel shows.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { compileQuery, findMatches, type FindOptions } from '../editor/find';
import { packageMarkdownFiles } from '../../tests/harness/corpus';
import { runSearch, searchFile, searchPattern, type FileHits, type SearchMessage } from './folderSearchCore';

const optionSets: FindOptions[] = [
  { matchCase: false, wholeWord: false, regex: false },
  { matchCase: true, wholeWord: false, regex: false },
  { matchCase: false, wholeWord: true, regex: false },
];

const spans = (text: string, pattern: RegExp, options: FindOptions) =>
  findMatches(text, pattern, options).map((m) => `${m.start}-${m.end}`);

describe('the search expression of a plain query', () => {
  it('matches every character of the basic plane as the general expression does, letter by letter', () => {
    let plane = '';
    for (let c = 0; c < 0x10000; c++) if (c < 0xd800 || c > 0xdfff) plane += String.fromCharCode(c);
    for (const options of optionSets.slice(0, 2)) {
      for (let a = 0x20; a < 0x7f; a++) {
        const query = String.fromCharCode(a);
        expect(
          spans(plane, searchPattern(query, options).pattern!, options),
          `${query} ${JSON.stringify(options)}`,
        ).toEqual(spans(plane, compileQuery(query, options).pattern!, options));
      }
    }
  });

  it('finds the same occurrences in real READMEs and in text with the letters that fold from afar', () => {
    const texts = [
      ...packageMarkdownFiles({ docs: false })
        .slice(0, 40)
        .map((path) => readFileSync(path, 'utf8')),
      'Kelvin \u212a and KEY; the long \u017fign, Sign and SIGN; straße; İstanbul; a-b a/b (x) [y] $z',
    ];
    const queries = [
      'the',
      'THE',
      'Function',
      'key',
      'sign',
      'a-b',
      'a/b',
      '(x)',
      '[y]',
      '$z',
      'npm install',
      '.',
      '*',
    ];
    for (const options of optionSets)
      for (const query of queries)
        for (const text of texts)
          expect(spans(text, searchPattern(query, options).pattern!, options)).toEqual(
            spans(text, compileQuery(query, options).pattern!, options),
          );
  });

  it('leaves expressions and other scripts to the general expression, bad ones included', () => {
    expect(searchPattern('caf\u00e9', optionSets[0]).pattern!.flags).toContain('u');
    expect(searchPattern('a.b', { ...optionSets[0], regex: true }).pattern!.flags).toContain('u');
    expect(searchPattern('(a', { ...optionSets[0], regex: true }).error).toBeTruthy();
  });
});

describe('a search over many files', () => {
  it('counts and lists what the general expression finds, listed or only counted', async () => {
    const files = packageMarkdownFiles({ docs: false })
      .slice(0, 30)
      .map((path, i) => ({ id: String(i), text: readFileSync(path, 'utf8') + '\nKelvin \u212a, \u017fign' }));
    for (const options of [...optionSets, { matchCase: true, wholeWord: true, regex: false }])
      for (const query of ['the', 'Sign', 'K', 'npm i', '- [']) {
        const pattern = compileQuery(query, options).pattern!;
        const expected = files
          .map((f) => ({ id: f.id, matches: findMatches(f.text, pattern, options) }))
          .filter((f) => f.matches.length);
        for (const list of [0, 1000]) {
          const found: FileHits[] = [];
          await runSearch({ query, options, files }, (m) => m.type === 'hits' && found.push(...m.files), {
            list,
          });
          expect(found.map((f) => [f.id, f.count])).toEqual(expected.map((f) => [f.id, f.matches.length]));
          // Each listed line starts at a match of the reference, in order.
          const lineStarts = (f: FileHits) => f.lines.map((l) => l.offset);
          const firstOfLines = (matches: { start: number }[], text: string) =>
            matches
              .filter((m, i) => i === 0 || text.lastIndexOf('\n', m.start - 1) >= matches[i - 1].start)
              .map((m) => m.start)
              .slice(0, 200);
          expect(found.map(lineStarts)).toEqual(
            expected.map((f) => (list ? firstOfLines(f.matches, files[Number(f.id)].text) : [])),
          );
        }
      }
  });

  it('lists the lines of the first files with matches only, and counts every file', async () => {
    const files = Array.from({ length: 30 }, (_, i) => ({
      id: `f${i}`,
      text: i % 3 ? `one cat\nno\nand a cat, cat\n` : 'nothing\n',
    }));
    const messages: SearchMessage[] = [];
    await runSearch({ query: 'cat', options: optionSets[0], files }, (m) => messages.push(m), {
      list: 5,
      every: 0,
    });
    const hits: FileHits[] = messages.flatMap((m) => (m.type === 'hits' ? m.files : []));
    expect(messages.at(-1)).toEqual({ type: 'done', progress: { searched: 30, total: 30 } });
    expect(hits.map((h) => h.count)).toEqual(Array(20).fill(3));
    expect(hits.filter((h) => h.lines.length).map((h) => h.id)).toEqual(['f1', 'f2', 'f4', 'f5', 'f7']);
    expect(hits[0].lines.map((l) => [l.line, l.text, l.ranges])).toEqual([
      [1, 'one cat', [[4, 7]]],
      [
        3,
        'and a cat, cat',
        [
          [6, 9],
          [11, 14],
        ],
      ],
    ]);
    expect(searchFile(files[1], searchPattern('cat', optionSets[0]).pattern!, optionSets[0], false)).toEqual({
      id: 'f1',
      count: 3,
      lines: [],
    });
  });
});
