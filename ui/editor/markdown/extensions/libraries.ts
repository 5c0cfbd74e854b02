// The libraries a document may need (highlighter, math typesetter, diagram
// renderer), each fetched the first time a document asks for it and kept.
// Until one arrives the rendering shows the source; once it arrives, the
// elements that waited for it are brought up to date (upgrade.ts).

type Loader<T> = () => Promise<T>;

export interface Library<T> {
  // The loaded module, or null while it is not (yet) there.
  readonly ready: T | null;
  // Starts the load if it has not started; a failed load is tried again at
  // the next request instead of being remembered.
  request(): Promise<T>;
}

const arrivals = new Set<() => void>();

// Called after any library arrives.
export function onArrival(listener: () => void): () => void {
  arrivals.add(listener);
  return () => arrivals.delete(listener);
}

export function library<T>(load: Loader<T>): Library<T> {
  let ready: T | null = null;
  let loading: Promise<T> | null = null;
  return {
    get ready() {
      return ready;
    },
    request() {
      if (!loading) {
        loading = load().then((module) => {
          ready = module;
          for (const listener of Array.from(arrivals)) listener();
          return module;
        });
        loading.catch(() => {
          loading = null;
        });
      }
      return loading;
    },
  };
}
