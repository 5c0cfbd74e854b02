// Starting one of the app's own workers, the same way in the browser and in
// the desktop host. The worker's script is one self-contained file of the
// build, loaded from the page's own origin (the desktop host's URL scheme
// serves it like any other file of the page, and its policy allows workers
// from there only); while developing, the dev server serves it as a module.
//
// The promise settles once the worker has said it runs, so a caller never
// waits on a worker that will not start: an engine without workers, or one
// that refuses the script, rejects at once; one that takes the worker and
// never runs it rejects after `patience`.
//
// Use: `import url from './thing.worker.ts?worker&url'`, then
// `startAppWorker(url)` on the page; the worker's script calls
// `announceReady()` once its message handler is in place.

const READY = 'app-worker-ready';

export interface StartOptions {
  // How long to wait for a worker that neither runs nor fails.
  patience?: number;
}

export function startAppWorker(url: string, { patience = 5_000 }: StartOptions = {}): Promise<Worker> {
  return new Promise<Worker>((resolve, reject) => {
    let worker: Worker;
    try {
      worker = new Worker(url, import.meta.env.DEV ? { type: 'module' } : {});
    } catch (error) {
      reject(error instanceof Error ? error : new Error(String(error)));
      return;
    }
    const settle = (ok: boolean, why = '') => {
      window.clearTimeout(timer);
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
      if (ok) resolve(worker);
      else {
        worker.terminate();
        reject(new Error(why));
      }
    };
    const onMessage = (event: MessageEvent) => {
      if (event.data === READY) settle(true);
    };
    const onError = (event: ErrorEvent) => {
      event.preventDefault();
      settle(false, event.message || 'the worker could not start');
    };
    const timer = window.setTimeout(() => settle(false, 'the worker did not start'), patience);
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
  });
}

// Called by a worker's script as it starts: the page's startAppWorker waits
// for this word.
export function announceReady(): void {
  (self as unknown as { postMessage(message: unknown): void }).postMessage(READY);
}
