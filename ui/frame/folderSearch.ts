// Searching every file of the open folders: the matching lines of each file
// and their count, found off the main thread (a worker; where the engine
// offers none, in short slices between frames) and handed over as they come.
import { compileQuery, findMatches, type FindOptions } from '../editor/find';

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

// A file's lines past this many are counted but not listed.
const MAX_LINES = 200;
const SHOWN = 160;

export function searchFile(file: SearchFile, pattern: RegExp, options: FindOptions): FileHits | null {
  const matches = findMatches(file.text, pattern, options);
  if (!matches.length) return null;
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

// Runs a search over the files, sending hits at most every `every`
// milliseconds, and yielding to `pause` between slices when it is given.
export async function runSearch(
  request: SearchRequest,
  send: (message: SearchMessage) => void,
  pause?: () => Promise<boolean>,
  every = 50,
): Promise<void> {
  const compiled = compileQuery(request.query, request.options);
  if (!compiled.pattern) {
    send({ type: 'error', message: compiled.error });
    return;
  }
  const total = request.files.length;
  let batch: FileHits[] = [];
  let last = performance.now();
  for (let i = 0; i < total; i++) {
    const hits = searchFile(request.files[i], compiled.pattern, request.options);
    if (hits) batch.push(hits);
    const now = performance.now();
    if (now - last >= (pause ? 8 : every)) {
      send({ type: 'hits', files: batch, progress: { searched: i + 1, total } });
      batch = [];
      if (pause && !(await pause())) return;
      last = performance.now();
    }
  }
  if (batch.length) send({ type: 'hits', files: batch, progress: { searched: total, total } });
  send({ type: 'done', progress: { searched: total, total } });
}

const WORKER_PATIENCE = 3000;

// One search at a time; starting another or cancelling stops the one before.
export class FolderSearch {
  private worker: Worker | null = null;
  private cancelled: { value: boolean } | null = null;

  start(request: SearchRequest, receive: (message: SearchMessage) => void): void {
    this.cancel();
    try {
      const worker = new Worker(new URL('./folderSearch.worker.ts', import.meta.url), { type: 'module' });
      this.worker = worker;
      // An engine may take the worker and never run it (one from the app's
      // own URL scheme): with no word from it soon, the page searches.
      let heard = false;
      const watchdog = window.setTimeout(() => {
        if (heard || this.worker !== worker) return;
        this.stopWorker();
        this.inPage(request, receive);
      }, WORKER_PATIENCE);
      worker.onmessage = (event: MessageEvent<SearchMessage>) => {
        heard = true;
        window.clearTimeout(watchdog);
        if (this.worker !== worker) return;
        receive(event.data);
        if (event.data.type !== 'hits') this.stopWorker();
      };
      worker.onerror = (event) => {
        // A worker the engine will not run: the page searches in slices.
        event.preventDefault();
        if (this.worker !== worker) return;
        this.stopWorker();
        this.inPage(request, receive);
      };
      worker.postMessage(request);
    } catch {
      this.inPage(request, receive);
    }
  }

  cancel(): void {
    this.stopWorker();
    if (this.cancelled) this.cancelled.value = true;
    this.cancelled = null;
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
  }

  private inPage(request: SearchRequest, receive: (message: SearchMessage) => void): void {
    const cancelled = { value: false };
    this.cancelled = cancelled;
    const pause = () => new Promise<boolean>((ok) => setTimeout(() => ok(!cancelled.value), 0));
    void runSearch(request, (message) => !cancelled.value && receive(message), pause);
  }
}
