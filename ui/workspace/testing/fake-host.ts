// A desktop host for the interface's tests: its bridge over an in-memory
// disk. The bridge is the boundary; everything on the page's side of it runs
// for real against this.
export class FakeHost {
  files = new Map<string, Uint8Array | 'dir'>();
  // Modification times, moved with a rename like the file's own.
  mtimes = new Map<string, number>();
  clock = 1_700_000_000_000;
  dialogs: unknown[] = [];
  unreadable = new Set<string>();
  calls: string[] = [];
  closed = false;
  // What the host hands the page to open at start, and what the page asked
  // it to remember since.
  startSession = { folders: [] as string[], files: [] as string[], active: '', missing: [] as string[] };
  savedSessions: unknown[] = [];
  // What the page asked to watch, and the batches of changes the host is
  // to answer the standing question with, in turn; with none queued the
  // question waits.
  watched: unknown[] = [];
  private batches: unknown[] = [];
  private waiting: ((batch: unknown) => void) | null = null;
  /** Runs inside a write, before it completes: the user typing meanwhile. */
  duringWrite: (() => void) | null = null;

  constructor(tree: Record<string, string | null>) {
    for (const [path, text] of Object.entries(tree)) this.put(path, text);
  }

  put(path: string, text: string | null) {
    const parts = path.split('/').filter(Boolean);
    for (let i = 1; i < parts.length; i++) this.files.set('/' + parts.slice(0, i).join('/'), 'dir');
    this.files.set(path, text === null ? 'dir' : new TextEncoder().encode(text));
    this.mtimes.set(path, (this.clock += 1.5));
  }

  stat(path: string) {
    const v = this.files.get(path);
    if (!v) throw new Error(`cannot stat ${path}`);
    const size = v === 'dir' ? 4096 : v.length;
    return { isFile: v !== 'dir', isDirectory: v === 'dir', size, mtime: this.mtimes.get(path)! };
  }

  text(path: string) {
    const v = this.files.get(path);
    return v && v !== 'dir' ? new TextDecoder().decode(v) : undefined;
  }

  report(batch: { events: { path: string; kind: string }[]; overflow: boolean }) {
    if (this.waiting) {
      this.waiting(batch);
      this.waiting = null;
    } else this.batches.push(batch);
  }

  async invoke(
    command: string,
    args: unknown,
    options?: { headers?: Record<string, string> },
  ): Promise<unknown> {
    this.calls.push(command);
    const a = args as Record<string, never>;
    switch (command) {
      case 'plugin:dialog|open':
      case 'plugin:dialog|save': {
        const next = this.dialogs.shift();
        if (next instanceof Error) throw next;
        return next ?? null;
      }
      case 'plugin:fs|read_text_file': {
        const v = this.files.get(a.path);
        if (!v || v === 'dir' || this.unreadable.has(a.path)) throw new Error(`forbidden path: ${a.path}`);
        return v.slice().buffer;
      }
      case 'plugin:fs|read_dir': {
        const dir: string = a.path;
        return [...this.files.entries()]
          .filter(([p]) => p.startsWith(dir + '/') && !p.slice(dir.length + 1).includes('/'))
          .map(([p, v]) => ({
            name: p.slice(dir.length + 1),
            isDirectory: v === 'dir',
            isFile: v !== 'dir',
            isSymlink: false,
            ...(v !== 'dir' && { size: v.length, mtime: this.mtimes.get(p) }),
          }));
      }
      case 'plugin:fs|stat':
        return this.stat(a.path);
      case 'plugin:fs|write_text_file': {
        this.duringWrite?.();
        const path = decodeURIComponent(options!.headers!.path);
        if (this.unreadable.has(path)) throw new Error('write failed');
        this.files.set(path, new Uint8Array(args as ArrayBuffer));
        this.mtimes.set(path, (this.clock += 1.5));
        return null;
      }
      case 'plugin:fs|rename': {
        if (this.files.has(a.newPath)) throw new Error('exists');
        this.files.set(a.newPath, this.files.get(a.oldPath)!);
        this.mtimes.set(a.newPath, this.mtimes.get(a.oldPath)!);
        this.files.delete(a.oldPath);
        return null;
      }
      case 'plugin:path|join':
        return (a.paths as string[]).join('/');
      case 'plugin:path|dirname':
        return (a.path as string).replace(/\/[^/]*$/, '');
      case 'window|close':
        this.closed = true;
        return null;
      case 'print|target':
        return null;
      case 'session|start':
        return structuredClone(this.startSession);
      case 'watch|set':
        this.watched.push(structuredClone(args));
        return args;
      case 'watch|next':
        if (this.batches.length) return this.batches.shift();
        return new Promise((resolve) => (this.waiting = resolve));
      case 'session|save':
        this.savedSessions.push(structuredClone(args));
        return null;
    }
    throw new Error(`unknown command ${command}`);
  }
}
