// The offline cache of the web app, served as /sw.js. Every successful
// same-origin GET is kept; a cached copy answers first and is refreshed from
// the network in the background, so a page visited once opens without one.
// The libraries a document may need are stored when the worker installs:
// they load only when a document asks for them, which may first happen
// offline.

const CACHE = 'veldrane-v2';

// Their files, written in by the build (ui/web/offline-libraries.ts).
const LIBRARIES = '__VELDRANE_LIBRARY_FILES__'.split(' ').filter((file) => file.startsWith('/'));

// The worker's global scope, declared here because the interface compiles
// against the window's library, not the worker's.
interface ExtendableEvent extends Event {
  waitUntil(work: Promise<unknown>): void;
}
interface FetchEvent extends ExtendableEvent {
  readonly request: Request;
  respondWith(response: Response | Promise<Response>): void;
}
interface WorkerScope {
  readonly location: Location;
  readonly clients: { claim(): Promise<void> };
  skipWaiting(): Promise<void>;
  addEventListener(type: 'install' | 'activate', listener: (event: ExtendableEvent) => void): void;
  addEventListener(type: 'fetch', listener: (event: FetchEvent) => void): void;
}
const worker = self as unknown as WorkerScope;

worker.addEventListener('install', (event) => {
  // A new worker takes over without waiting for old tabs.
  void worker.skipWaiting();
  event.waitUntil(storeLibraries());
});

// Stores the library files not stored yet. A file that cannot be fetched
// now is fetched when a document asks for it, as any other file is.
async function storeLibraries(): Promise<void> {
  const cache = await caches.open(CACHE);
  await Promise.all(
    LIBRARIES.map(async (file) => {
      try {
        if (await cache.match(file)) return;
        const response = await fetch(file);
        if (response.ok) await cache.put(file, response);
      } catch {
        // Offline or refused: left to the fetch handler.
      }
    }),
  );
}

worker.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      const names = await caches.keys();
      await Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name)));
      await worker.clients.claim();
    })(),
  );
});

worker.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  if (new URL(request.url).origin !== worker.location.origin) return;
  event.respondWith(answer(event, request));
});

async function answer(event: FetchEvent, request: Request): Promise<Response> {
  const cache = await caches.open(CACHE);
  const cached = await cache.match(request);
  const network = fetch(request).then(
    (response) => {
      // Only a good answer may replace what is stored: an error page must
      // never push out the last copy that worked. A store that fails (a
      // partial response, a full disk) leaves the old copy in place.
      if (response.ok) event.waitUntil(cache.put(request, response.clone()).catch(() => undefined));
      return response;
    },
    () => cached,
  );
  if (cached) {
    event.waitUntil(network.catch(() => undefined));
    return cached;
  }
  const result = await network;
  // Offline with nothing stored: fail as the request would without a worker.
  return result ?? Response.error();
}
