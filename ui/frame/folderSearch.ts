// Searching every file of the open folders: the matching lines of each file
// and their count, found off the main thread (a worker; where the engine
// offers none, in short slices between frames) and handed over as they come.
import { startAppWorker } from '../workspace/app-worker';
import {
  runSearch,
  type SearchFile,
  type SearchMessage,
  type SearchPath,
  type SearchRequest,
  type WorkerAnswer,
  type WorkerCall,
} from './folderSearchCore';
import searchWorkerUrl from './folderSearch.worker.ts?worker&url';

export {
  LISTED_FILES,
  type FileHits,
  type LineHit,
  type SearchMessage,
  type SearchPath,
  type SearchProgress,
  type SearchRequest,
} from './folderSearchCore';

// Files handed to the worker per message while preparing.
const PREPARE_SLICE = 200;

// One search at a time; starting another or cancelling stops the one before.
export class FolderSearch {
  // Which way the last search ran.
  path: SearchPath | null = null;
  private worker: Promise<Worker | null> | null = null;
  // The texts the worker holds, as the page last sent them.
  private held = new Map<string, string>();
  private current = 0;
  private receive: ((message: SearchMessage) => void) | null = null;
  private cancelled: { value: boolean } | null = null;
  private noWorker = false;
  // The search the worker runs, to run again on the page if the worker fails.
  private last: SearchRequest | null = null;
  private preparing = 0;

  // Hands the worker the files' texts ahead of the first search, a slice at
  // a time: copying a large folder's texts in one message held the page for
  // most of a second.
  prepare(files: SearchFile[]): void {
    if (this.noWorker) return;
    const token = ++this.preparing;
    this.worker ??= this.startWorker();
    void this.worker.then(async (worker) => {
      for (let at = 0; worker && at < files.length; at += PREPARE_SLICE) {
        if (token !== this.preparing || this.worker === null) return;
        const texts = files
          .slice(at, at + PREPARE_SLICE)
          .filter((f) => this.held.get(f.id) !== f.text)
          .map(({ id, text }) => ({ id, text }));
        for (const file of texts) this.held.set(file.id, file.text);
        if (texts.length) worker.postMessage({ type: 'hold', texts } satisfies WorkerCall);
        await new Promise((ok) => setTimeout(ok, 0));
      }
    });
  }

  start(request: SearchRequest, receive: (message: SearchMessage) => void): void {
    this.cancel();
    this.preparing++;
    const search = ++this.current;
    this.receive = receive;
    if (this.noWorker) {
      this.inPage(request, receive);
      return;
    }
    this.worker ??= this.startWorker();
    void this.worker.then((worker) => {
      if (search !== this.current) return;
      if (!worker) this.inPage(request, receive);
      else this.inWorker(worker, search, request);
    });
  }

  cancel(): void {
    this.receive = null;
    if (this.cancelled) this.cancelled.value = true;
    this.cancelled = null;
    void this.worker?.then((worker) => worker?.postMessage({ type: 'stop' } satisfies WorkerCall));
  }

  // Ends the worker and lets go of the texts it holds.
  dispose(): void {
    this.cancel();
    this.preparing++;
    void this.worker?.then((worker) => worker?.terminate());
    this.worker = null;
    this.held = new Map();
  }

  private async startWorker(): Promise<Worker | null> {
    let worker: Worker;
    try {
      worker = await startAppWorker(searchWorkerUrl);
    } catch {
      this.noWorker = true;
      return null;
    }
    worker.onmessage = (event: MessageEvent<WorkerAnswer>) => {
      const { search, ...message } = event.data;
      if (search === this.current) this.receive?.(message as SearchMessage);
    };
    worker.onerror = (event) => {
      // The worker failed while searching (out of memory, say): the page
      // takes over this search and the ones after it.
      event.preventDefault();
      worker.terminate();
      this.worker = null;
      this.held = new Map();
      this.noWorker = true;
      const receive = this.receive;
      if (receive && this.last) this.start(this.last, receive);
    };
    return worker;
  }

  private inWorker(worker: Worker, search: number, request: SearchRequest): void {
    this.path = 'worker';
    this.last = request;
    const held = new Map<string, string>();
    const texts: SearchFile[] = [];
    const ids = request.files.map((file) => {
      if (this.held.get(file.id) !== file.text) texts.push(file);
      held.set(file.id, file.text);
      return file.id;
    });
    this.held = held;
    const call: WorkerCall = {
      type: 'search',
      search,
      query: request.query,
      options: request.options,
      ids,
      texts,
    };
    worker.postMessage(call);
  }

  private inPage(request: SearchRequest, receive: (message: SearchMessage) => void): void {
    this.path = 'page';
    const cancelled = { value: false };
    this.cancelled = cancelled;
    const pause = () => new Promise<boolean>((ok) => setTimeout(() => ok(!cancelled.value), 0));
    void runSearch(request, (message) => !cancelled.value && receive(message), { every: 8, pause });
  }
}
