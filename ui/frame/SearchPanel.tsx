// Search across the open folders: every file's matching lines, grouped by
// file with a count, streamed in as the search goes; a click opens the
// document at the match in either lens. Ctrl/Cmd+Shift+F or the top bar.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { CaseSensitive, Regex, Search, TextSearch, WholeWord, X } from 'lucide-react';
import { create } from 'zustand';
import { defaultFindOptions, type FindOptions } from '../editor/find';
import { plural } from '../workspace/helpers';
import { useWorkspace } from '../workspace/useWorkspace';
import {
  FolderSearch,
  LISTED_FILES,
  type FileHits,
  type LineHit,
  type SearchPath,
  type SearchProgress,
} from './folderSearch';

interface SearchPanelState {
  open: boolean;
  show: () => void;
  close: () => void;
  toggle: () => void;
}

export const useSearchPanel = create<SearchPanelState>((set) => ({
  open: false,
  show: () => set({ open: true }),
  close: () => set({ open: false }),
  toggle: () => set((s) => ({ open: !s.open })),
}));

export function SearchToggle() {
  const open = useSearchPanel((s) => s.open);
  return (
    <button
      type="button"
      className={open ? 'outline-toggle on' : 'outline-toggle'}
      data-tip="Search folders (Ctrl+Shift+F)"
      aria-label="Search folders"
      aria-pressed={open}
      onClick={useSearchPanel.getState().toggle}
    >
      <TextSearch size={18} strokeWidth={1.8} />
    </button>
  );
}

const toggles: { key: keyof FindOptions; tip: string; icon: React.ReactNode }[] = [
  { key: 'matchCase', tip: 'Match case', icon: <CaseSensitive size={17} /> },
  { key: 'wholeWord', tip: 'Whole word', icon: <WholeWord size={17} /> },
  { key: 'regex', tip: 'Regular expression', icon: <Regex size={16} /> },
];

// Files listed at most; the count still covers every file (the search sends
// no lines past these).
const SHOWN_FILES = LISTED_FILES;
// Files drawn at first, and how many more each time the list is scrolled
// near its end: drawing hundreds of files of lines at once held the page for
// seconds.
const DRAWN_STEP = 20;

function Line({ hit, onClick }: { hit: LineHit; onClick: () => void }) {
  const parts: React.ReactNode[] = [];
  let at = 0;
  hit.ranges.forEach(([a, b], i) => {
    if (a > at) parts.push(hit.text.slice(at, a));
    parts.push(<mark key={i}>{hit.text.slice(a, Math.max(a, b))}</mark>);
    at = Math.max(at, b);
  });
  parts.push(hit.text.slice(at));
  return (
    <button type="button" className="search-line" onClick={onClick}>
      <span className="search-ln">{hit.line}</span>
      <span className="search-text">{parts}</span>
    </button>
  );
}

export interface SearchPanelProps {
  // Opens the document at the match, with the query in its find bar.
  onReveal: (id: string, query: string, options: FindOptions, hit: LineHit) => void;
}

export function SearchPanel({ onReveal }: SearchPanelProps) {
  const open = useSearchPanel((s) => s.open);
  const files = useWorkspace((s) => s.files);
  const folders = useWorkspace((s) => s.folderSources);
  const [query, setQuery] = useState('');
  const [options, setOptions] = useState<FindOptions>(defaultFindOptions);
  const [results, setResults] = useState<FileHits[]>([]);
  const [progress, setProgress] = useState<SearchProgress | null>(null);
  const [running, setRunning] = useState(false);
  // Where the search stands, for the page and for scripts: waiting for the
  // typing to pause, running, done, cancelled, or failed.
  const [phase, setPhase] = useState<'idle' | 'waiting' | 'running' | 'done' | 'cancelled' | 'error'>('idle');
  const [error, setError] = useState('');
  // Where the last search ran (the worker, or the page in slices), for scripts.
  const [runsIn, setRunsIn] = useState<SearchPath | null>(null);
  const [folded, setFolded] = useState<Set<string>>(new Set());
  const [drawn, setDrawn] = useState(DRAWN_STEP);
  const list = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const search = useRef<FolderSearch | null>(null);
  search.current ??= new FolderSearch();

  // The open folders' files; with no folder open, the files that are open.
  const scope = useMemo(
    () => (folders.length ? files.filter((f) => folders.includes(f.group)) : files),
    [files, folders],
  );
  const byId = useMemo(() => new Map(files.map((f) => [f.id, f])), [files]);

  useEffect(() => {
    if (open) requestAnimationFrame(() => input.current?.select());
    // A closed panel lets go of the worker and the copy of the texts it keeps.
    else search.current?.dispose();
  }, [open]);

  useEffect(() => () => search.current?.dispose(), []);

  // The worker takes the texts while the query is typed.
  useEffect(() => {
    if (open) search.current?.prepare(scope);
  }, [open, scope]);

  // Draws more files while the end of the list is in sight (or near it).
  const drawMore = () => {
    const box = list.current;
    if (
      box &&
      drawn < Math.min(results.length, SHOWN_FILES) &&
      box.scrollTop + 2 * box.clientHeight > box.scrollHeight
    )
      setDrawn((n) => Math.min(SHOWN_FILES, n + DRAWN_STEP));
  };
  useEffect(drawMore);

  // Searches a moment after the last key, and again when the files change.
  useEffect(() => {
    if (!open) return;
    const finder = search.current!;
    if (!query) {
      finder.cancel();
      setResults([]);
      setProgress(null);
      setRunning(false);
      setError('');
      setPhase('idle');
      return;
    }
    setPhase('waiting');
    const timer = window.setTimeout(() => {
      setPhase('running');
      setResults([]);
      setError('');
      setFolded(new Set());
      setDrawn(DRAWN_STEP);
      setRunning(true);
      setProgress({ searched: 0, total: scope.length });
      finder.start({ query, options, files: scope.map((f) => ({ id: f.id, text: f.text })) }, (message) => {
        setRunsIn(finder.path);
        if (message.type === 'error') {
          setError(message.message);
          setPhase('error');
          setRunning(false);
          setProgress(null);
          return;
        }
        if (message.type === 'hits' && message.files.length) setResults((r) => r.concat(message.files));
        setProgress(message.progress);
        if (message.type === 'done') {
          setRunning(false);
          setPhase('done');
        }
      });
    }, 200);
    return () => window.clearTimeout(timer);
  }, [open, query, options, scope]);

  if (!open) return null;

  const cancel = () => {
    search.current?.cancel();
    setRunning(false);
    setPhase('cancelled');
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      if (running) cancel();
      else useSearchPanel.getState().close();
    }
  };
  // On a narrow screen the panel covers the page: it steps aside.
  const reveal = (id: string, hit: LineHit) => {
    onReveal(id, query, options, hit);
    if (window.matchMedia('(max-width: 720px)').matches) useSearchPanel.getState().close();
  };
  const total = results.reduce((n, r) => n + r.count, 0);
  const summary = error
    ? ''
    : !query
      ? folders.length
        ? `${scope.length} file${plural(scope.length)} in ${folders.length} folder${plural(folders.length)}`
        : 'No folder is open: the open files are searched'
      : `${total} match${total === 1 ? '' : 'es'} in ${results.length} file${plural(results.length)}`;

  return (
    <aside
      className="search-panel"
      aria-label="Search folders"
      data-state={phase}
      data-runs-in={runsIn ?? undefined}
    >
      <div className="search-head">
        <div className="outline-title">Search folders</div>
        <button
          type="button"
          className="find-nav"
          aria-label="Close search"
          onClick={useSearchPanel.getState().close}
        >
          <X size={15} />
        </button>
      </div>
      <div className="search-field">
        <Search size={15} aria-hidden="true" />
        <input
          ref={input}
          value={query}
          placeholder="Search the open folders…"
          aria-label="Search folders for"
          aria-invalid={error ? true : undefined}
          spellCheck={false}
          autoFocus
          onChange={(e) => setQuery(e.currentTarget.value)}
          onKeyDown={onKey}
        />
        {toggles.map((t) => (
          <button
            key={t.key}
            type="button"
            className={`find-opt${options[t.key] ? ' on' : ''}`}
            data-tip={t.tip}
            aria-label={t.tip}
            aria-pressed={options[t.key]}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => setOptions({ ...options, [t.key]: !options[t.key] })}
          >
            {t.icon}
          </button>
        ))}
      </div>
      {error ? (
        <div className="find-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="search-status" aria-live="polite">
        <span>{summary}</span>
        {running && progress ? (
          <>
            <span className="search-progress">
              {progress.searched} / {progress.total}
            </span>
            <button type="button" className="find-act" onClick={cancel}>
              Cancel
            </button>
          </>
        ) : null}
      </div>
      {running && progress ? (
        <div
          className="search-bar"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={progress.total}
          aria-valuenow={progress.searched}
        >
          <span style={{ width: `${(100 * progress.searched) / Math.max(1, progress.total)}%` }} />
        </div>
      ) : null}
      <div ref={list} className="search-results" onScroll={drawMore}>
        {results.slice(0, Math.min(drawn, SHOWN_FILES)).map((file) => {
          const doc = byId.get(file.id);
          if (!doc) return null;
          const closed = folded.has(file.id);
          return (
            <section key={file.id} className="search-file">
              <button
                type="button"
                className="search-file-head"
                aria-expanded={!closed}
                onClick={() =>
                  setFolded((f) => {
                    const next = new Set(f);
                    if (closed) next.delete(file.id);
                    else next.add(file.id);
                    return next;
                  })
                }
              >
                <span className="search-name">{doc.name}</span>
                <span className="search-path">{doc.path}</span>
                <span className="search-count">{file.count}</span>
              </button>
              {closed
                ? null
                : file.lines.map((hit) => (
                    <Line key={hit.nth} hit={hit} onClick={() => reveal(file.id, hit)} />
                  ))}
            </section>
          );
        })}
        {results.length > SHOWN_FILES ? (
          <div className="outline-empty">
            and {results.length - SHOWN_FILES} more file{plural(results.length - SHOWN_FILES)}
          </div>
        ) : null}
      </div>
    </aside>
  );
}
