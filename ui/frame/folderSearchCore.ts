// The search across the open folders' files, wherever it runs (the worker,
// or the page in slices): the matching lines of each file and their count,
// sent on as they are found.
import { compileQuery, findMatches, type Compiled, type FindOptions, type Match } from '../editor/find';

export interface SearchFile {
  id: string;
  text: string;
}

export interface LineHit {
  // 1-based.
  line: number;
  // The line as shown: cut around the first match when it is long.
  text: string;
  // The matches in `text`.
  ranges: [number, number][];
  // Where the first match of the line is in the file, and which match of the
  // file it is (0-based).
  offset: number;
  nth: number;
}

export interface FileHits {
  id: string;
  count: number;
  lines: LineHit[];
}

export interface SearchProgress {
  searched: number;
  total: number;
}

// What one search sends back: hits as they come, progress, the end, or why
// it could not start.
export type SearchMessage =
  | { type: 'hits'; files: FileHits[]; progress: SearchProgress }
  | { type: 'done'; progress: SearchProgress }
  | { type: 'error'; message: string };

export interface SearchRequest {
  query: string;
  options: FindOptions;
  files: SearchFile[];
}

// Files whose lines are listed; the matches of every later file are only
// counted (the panel lists no more than these).
export const LISTED_FILES = 400;
// A file's lines past this many are counted but not listed.
const MAX_LINES = 200;
const SHOWN = 160;

// Where a search runs: in a worker, or on the page in slices between frames.
export type SearchPath = 'worker' | 'page';

// The letters whose case partners outside ASCII are found by a search that
// ignores case: the long s and the Kelvin sign.
const foldsBeyondAscii: Record<string, string> = { s: '\u017f', k: '\u212a' };

// The expression a search runs. A plain query of ASCII characters needs none
// of the Unicode mode the general expression is compiled with, and the
// engines match without it several times faster; the two find the same text
// once the two letters whose partners lie outside ASCII carry them along.
export function searchPattern(query: string, options: FindOptions): Compiled {
  // eslint-disable-next-line no-control-regex
  if (options.regex || !query || !/^[\x00-\x7f]*$/.test(query)) return compileQuery(query, options);
  let source = '';
  for (const ch of query) {
    const lower = ch.toLowerCase();
    if (!options.matchCase && lower in foldsBeyondAscii) source += `[${lower}${foldsBeyondAscii[lower]}]`;
    else source += /[.*+?^${}()|[\]\\/-]/.test(ch) ? '\\' + ch : ch;
  }
  return { pattern: new RegExp(source, options.matchCase ? 'gm' : 'gim') };
}

// The query itself when it is plain ASCII text: it is then found, or
// counted, without building every match.
export function plainQuery(query: string, options: FindOptions): string | null {
  // eslint-disable-next-line no-control-regex
  return !options.regex && !options.wholeWord && /^[\x00-\x7f]+$/.test(query) ? query : null;
}

function plainMatches(text: string, query: string): Match[] {
  const hits: Match[] = [];
  for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length))
    hits.push({ start: at, end: at + query.length });
  return hits;
}

function countPlain(text: string, query: string, pattern: RegExp, matchCase: boolean): number {
  let count = 0;
  if (matchCase) {
    for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) count++;
    return count;
  }
  // A plain query never matches the empty string, so each match moves on.
  pattern.lastIndex = 0;
  while (pattern.exec(text)) count++;
  return count;
}

// The file's matches, with its lines listed when `list` is set (else only
// counted, which needs no line numbers). `plain` is plainQuery's answer.
export function searchFile(
  file: SearchFile,
  pattern: RegExp,
  options: FindOptions,
  list = true,
  plain: string | null = null,
): FileHits | null {
  if (plain && !list) {
    const count = countPlain(file.text, plain, pattern, options.matchCase);
    return count ? { id: file.id, count, lines: [] } : null;
  }
  const matches =
    plain && options.matchCase ? plainMatches(file.text, plain) : findMatches(file.text, pattern, options);
  if (!matches.length) return null;
  if (!list) return { id: file.id, count: matches.length, lines: [] };
  const text = file.text;
  const lines: LineHit[] = [];
  let lineStart = 0;
  let lineNumber = 1;
  let current: { hit: LineHit; start: number; end: number } | null = null;
  const close = () => {
    if (!current) return;
    const { hit, start, end } = current;
    let shown = text.slice(start, end).replace(/\r$/, '');
    const first = hit.ranges[0][0];
    // A long line shows from a little before its first match.
    let cut = 0;
    if (shown.length > SHOWN && first > 40) cut = first - 30;
    shown = shown.slice(cut, cut + SHOWN);
    hit.text = (cut ? '…' : '') + shown;
    const shift = cut ? 1 - cut : 0;
    hit.ranges = hit.ranges
      .map(([a, b]): [number, number] => [a + shift, b + shift])
      .filter(([a]) => a >= 0 && a < hit.text.length)
      .map(([a, b]) => [a, Math.min(b, hit.text.length)]);
    lines.push(hit);
    current = null;
  };
  matches.forEach((match, nth) => {
    if (lines.length >= MAX_LINES && !current) return;
    // Move to the line the match starts in.
    for (let next = text.indexOf('\n', lineStart); next !== -1 && next < match.start;) {
      if (current) close();
      lineStart = next + 1;
      lineNumber++;
      next = text.indexOf('\n', lineStart);
    }
    if (lines.length >= MAX_LINES && !current) return;
    if (!current) {
      const end = text.indexOf('\n', lineStart);
      current = {
        hit: { line: lineNumber, text: '', ranges: [], offset: match.start, nth },
        start: lineStart,
        end: end === -1 ? text.length : end,
      };
    }
    current.hit.ranges.push([match.start - lineStart, Math.min(match.end, current.end) - lineStart]);
  });
  close();
  return { id: file.id, count: matches.length, lines };
}

export interface RunOptions {
  // Hits are sent at most this often (milliseconds)...
  every?: number;
  // ...and the search yields here after each send; it ends when this answers
  // false.
  pause?: () => Promise<boolean>;
  // How many files with matches have their lines listed.
  list?: number;
}

// Runs a search over the files, sending hits as they are found.
export async function runSearch(
  request: SearchRequest,
  send: (message: SearchMessage) => void,
  { every = 50, pause, list = LISTED_FILES }: RunOptions = {},
): Promise<void> {
  const compiled = searchPattern(request.query, request.options);
  if (!compiled.pattern) {
    send({ type: 'error', message: compiled.error });
    return;
  }
  const { files } = request;
  const plain = plainQuery(request.query, request.options);
  const total = files.length;
  let batch: FileHits[] = [];
  let listed = 0;
  let last = performance.now();
  for (let i = 0; i < total; i++) {
    const hits = searchFile(files[i], compiled.pattern, request.options, listed < list, plain);
    if (hits) {
      batch.push(hits);
      if (hits.lines.length) listed++;
    }
    const now = performance.now();
    if (now - last >= every) {
      send({ type: 'hits', files: batch, progress: { searched: i + 1, total } });
      batch = [];
      if (pause && !(await pause())) return;
      last = performance.now();
    }
  }
  if (batch.length) send({ type: 'hits', files: batch, progress: { searched: total, total } });
  send({ type: 'done', progress: { searched: total, total } });
}

// What the page asks of the search worker. The worker keeps the text of every
// file between searches: a search names the files in order and sends only the
// texts the worker does not hold yet (new files, and files changed since);
// the files it does not name are forgotten.
export type WorkerCall =
  | {
      type: 'search';
      search: number;
      query: string;
      options: FindOptions;
      ids: string[];
      texts: SearchFile[];
    }
  | { type: 'stop' }
  // Texts to keep ahead of a search, with those already kept.
  | { type: 'hold'; texts: SearchFile[] };

export type WorkerAnswer = SearchMessage & { search: number };
