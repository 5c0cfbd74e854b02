// Real Markdown that nobody on this team wrote, found at test time: every
// Markdown file of more than 1 KB that the installed npm packages ship
// (READMEs, docs, changelogs, licences) and the CommonMark reference text.
// No copy is ever committed. A run takes a deterministic sample, picked by a
// hash of each path and a seed that the run prints, so a failure can be
// replayed with the same seed; VELDRANE_CORPUS=full takes every file.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { Lexer } from 'marked';

export const repoRoot = join(import.meta.dirname, '../..');

export interface RealDoc {
  // The path below the repository, as reports name it.
  name: string;
  path: string;
  bytes: Buffer;
}

function markdownUnder(dir: string, depth: number, out: string[]): void {
  if (depth > 8) return;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isSymbolicLink()) continue;
    if (entry.isDirectory()) markdownUnder(path, depth + 1, out);
    else if (/\.(md|markdown)$/i.test(entry.name) && statSync(path).size > 1024) out.push(path);
  }
}

// Every candidate file, in path order.
export function corpusPaths(): string[] {
  const found: string[] = [];
  markdownUnder(join(repoRoot, 'node_modules'), 0, found);
  const reference = join(repoRoot, 'node_modules/commonmark-spec/spec.txt');
  found.push(reference);
  return found.sort();
}

export const corpusSeed = (): string => process.env.VELDRANE_CORPUS_SEED ?? 'veldrane';
export const fullCorpus = (): boolean => process.env.VELDRANE_CORPUS === 'full';

const rank = (seed: string, name: string) =>
  createHash('sha256').update(`${seed}\0${name}`).digest().readUInt32BE(0);

// `count` files ordered by the hash of their name under the seed (all of them,
// in path order, for a full run).
export function pickDocuments(count: number, seed = corpusSeed()): RealDoc[] {
  const all = corpusPaths().map((path) => ({ path, name: relative(repoRoot, path) }));
  const chosen = fullCorpus()
    ? all
    : all
        .map((doc) => ({ ...doc, rank: rank(seed, doc.name) }))
        .sort((a, b) => a.rank - b.rank)
        .slice(0, count)
        .sort((a, b) => (a.name < b.name ? -1 : 1));
  return chosen.map(({ path, name }) => ({ path, name, bytes: readFileSync(path) }));
}

export function describeSample(docs: RealDoc[], seed = corpusSeed()): string {
  return fullCorpus()
    ? `real documents: all ${docs.length} files`
    : `real documents: ${docs.length} of ${corpusPaths().length} files, seed "${seed}" ` +
        '(VELDRANE_CORPUS_SEED=… picks another sample, VELDRANE_CORPUS=full takes all)';
}

// The file's text as a UTF-8 reader shows it: a leading byte-order mark is
// not part of the text.
export function fileText(doc: RealDoc): string {
  return new TextDecoder('utf-8').decode(doc.bytes);
}

// A text area (and an editor view) shows every line break as one "\n".
export const asShown = (text: string): string => text.replace(/\r\n?/g, '\n');

// The Raw lens's text, read in the page. The one place that knows how the
// Raw lens holds its text; it runs in Chromium through Playwright and in the
// desktop engine through WebDriver, so it stays self-contained.
export function rawLensText(): string | null {
  // The source editor's element answers `value` as a text area would.
  const editor = document.querySelector('.stage #editor') as (Element & { value?: unknown }) | null;
  return editor && typeof editor.value === 'string' ? editor.value : null;
}

export const rawLensTextScript = `return (${rawLensText.toString()})();`;

// Where each top-level block of a Markdown text starts and ends.
export function blockSpans(text: string): Array<{ type: string; start: number; end: number }> {
  const spans: Array<{ type: string; start: number; end: number }> = [];
  let at = 0;
  for (const token of Lexer.lex(asShown(text), { gfm: true })) {
    spans.push({ type: token.type, start: at, end: at + token.raw.length });
    at += token.raw.length;
  }
  return spans;
}

export interface EditCheck {
  ok: boolean;
  // What changed: the old and the new source between the common prefix and
  // the common suffix.
  was: string;
  now: string;
  why?: string;
}

// One word typed into one paragraph may change the source only inside that
// paragraph, and must put the word there.
export function checkParagraphEdit(before: string, after: string, word: string): EditCheck {
  const a = asShown(before);
  const b = asShown(after);
  let prefix = 0;
  while (prefix < a.length && prefix < b.length && a[prefix] === b[prefix]) prefix++;
  let suffix = 0;
  while (
    suffix < a.length - prefix &&
    suffix < b.length - prefix &&
    a[a.length - 1 - suffix] === b[b.length - 1 - suffix]
  )
    suffix++;
  const was = a.slice(prefix, a.length - suffix);
  const now = b.slice(prefix, b.length - suffix);
  const result = { was, now };
  if (!b.includes(word) || b.split(word).length !== a.split(word).length + 1)
    return { ...result, ok: false, why: `the typed word is not in the source once more` };
  const block = blockSpans(a).find((s) => s.start <= prefix && prefix < s.end + 1);
  if (!block) return { ...result, ok: false, why: 'the change is past the end of the text' };
  // A change that touches only the paragraph may still end at its line break.
  if (a.length - suffix > block.end)
    return { ...result, ok: false, why: `the change runs out of its ${block.type} at ${block.end}` };
  if (block.type !== 'paragraph') return { ...result, ok: false, why: `the change is in a ${block.type}` };
  return { ...result, ok: true };
}
