import { byFileName } from '../workspace/order';
import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import { filterDocs, workspaceStore, type WorkspaceDoc } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';
import { AddDocumentMenu, type AddDocumentProps } from './AddDocumentMenu';
import { CaretIcon, CloseIcon, DocumentIcon, FolderIcon, RefreshIcon, SearchIcon } from './icons';
import { refreshSource, reopenLastFolder } from './operations';
import { groupFiles } from './readingStats';
import { VirtualList } from './VirtualList';

// The build's version, the same the About panel and the desktop host show.
const appVersion = typeof __VELDRANE_VERSION__ === 'string' ? __VELDRANE_VERSION__ : '';

interface SidePanelProps extends AddDocumentProps {
  onAbout: () => void;
}

const store = () => workspaceStore.getState();

export function SidePanel({ onAbout, ...addProps }: SidePanelProps) {
  const restoreHandle = useWorkspace((s) => s.restoreHandle);
  const query = useWorkspace((s) => s.query);

  return (
    <aside className="rail">
      <div className="rail-head">
        <div className="brand">
          <img className="brand-mark" src="/veldrane-logo-text.png" alt="Veldrane" />
        </div>
        <div className="openrow">
          <AddDocumentMenu {...addProps} />
        </div>
        {restoreHandle ? (
          <button
            type="button"
            className="open-btn ghost full"
            style={{ marginTop: 10 }}
            onClick={() => void reopenLastFolder()}
          >
            ↻ Reopen {`\u201C${restoreHandle.name}\u201D`}
          </button>
        ) : null}
      </div>
      <div className="searchwrap">
        <SearchIcon />
        <input
          className="search"
          placeholder="Filter files…"
          value={query}
          onChange={(e) => store().setQuery(e.target.value)}
        />
        {query ? (
          <button
            type="button"
            className="search-clear"
            data-tip="Clear filter"
            aria-label="Clear filter"
            onClick={() => store().setQuery('')}
          >
            <CloseIcon />
          </button>
        ) : null}
      </div>
      <FileList />
      <button type="button" className="rail-foot" data-tip="About & help" onClick={onAbout}>
        <span className="rf-mark" />
        <span className="rf-name">About &amp; help</span>
        <span className="rf-ver">v{appVersion}</span>
      </button>
    </aside>
  );
}

function FileList() {
  const files = useWorkspace((s) => s.files);
  const query = useWorkspace((s) => s.query);
  const activeId = useWorkspace((s) => s.activeId);
  const collapsedGroups = useWorkspace((s) => s.collapsedGroups);
  const folderSources = useWorkspace((s) => s.folderSources);
  const folderOrigins = useWorkspace((s) => s.folderOrigins);
  // The row the keyboard is on; it starts at the open document.
  const [cursor, setCursor] = useState<string | null>(null);

  if (files.length === 0) {
    return (
      <div className="filelist">
        <div className="empty-list">
          No files yet.
          <br />
          Open a file or folder, or drop <code style={{ color: 'var(--gold-soft)' }}>.md</code> files
          anywhere.
        </div>
      </div>
    );
  }
  const groups = groupFiles(filterDocs(files, query)).map(
    ([group, docs]) => [group, [...docs].sort(byFileName)] as [string, WorkspaceDoc[]],
  );
  if (groups.length === 0) {
    return (
      <div className="filelist">
        <div className="empty-list">No files match.</div>
      </div>
    );
  }
  const entries: ListEntry[] = [];
  for (const [group, docs] of groups) {
    const collapsed = collapsedGroups.includes(group);
    entries.push({
      kind: 'group',
      group,
      count: docs.length,
      collapsed,
      isFolder: folderSources.includes(group),
      refreshable: Object.hasOwn(folderOrigins, group),
    });
    if (!collapsed) for (const doc of docs) entries.push({ kind: 'file', doc });
  }
  const activeKey = activeId === null ? null : `f:${activeId}`;
  const at = entries.findIndex((e) => entryKey(e) === cursor);
  const current =
    at >= 0
      ? at
      : Math.max(
          0,
          entries.findIndex((e) => entryKey(e) === activeKey),
        );
  const focused = entries[current];
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // A key the list answers goes no further: the window's own arrow keys
    // step through the documents.
    const take = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    const move = (to: number) => {
      take();
      setCursor(entryKey(entries[Math.max(0, Math.min(entries.length - 1, to))]));
    };
    const entry = entries[current];
    switch (event.key) {
      case 'ArrowDown':
        return move(current + 1);
      case 'ArrowUp':
        return move(current - 1);
      case 'Home':
        return move(0);
      case 'End':
        return move(entries.length - 1);
      case 'ArrowLeft':
      case 'ArrowRight': {
        take();
        if (entry.kind === 'file') {
          // Left from a file goes up to its folder.
          if (event.key === 'ArrowLeft')
            for (let i = current; i >= 0; i--) if (entries[i].kind === 'group') return move(i);
          return;
        }
        if (entry.collapsed === (event.key === 'ArrowLeft')) return;
        store().toggleGroup(entry.group);
        return;
      }
      case 'Enter':
      case ' ':
        take();
        if (entry.kind === 'file') store().openDoc(entry.doc.id);
        else store().toggleGroup(entry.group);
        return;
      case 'Delete':
        if (entry.kind === 'file') {
          take();
          void store().closeDoc(entry.doc.id);
        }
        return;
    }
  };
  return (
    <VirtualList
      className="filelist"
      items={entries}
      itemKey={entryKey}
      itemKind={entryKind}
      initialHeights={rowHeightGuess}
      revealKey={cursor ?? activeKey}
      listProps={{
        role: 'tree',
        'aria-label': 'Open files',
        tabIndex: 0,
        'aria-activedescendant': focused ? rowId(entryKey(focused)) : undefined,
        onKeyDown,
        // A click takes the keyboard's place back to the row clicked.
        onMouseDown: () => setCursor(null),
      }}
      renderItem={(entry) =>
        entry.kind === 'group' ? (
          <GroupHeader {...entry} focused={entry === focused} />
        ) : (
          <FileRow doc={entry.doc} active={entry.doc.id === activeId} focused={entry === focused} />
        )
      }
    />
  );
}

type ListEntry = ({ kind: 'group' } & GroupHeaderProps) | { kind: 'file'; doc: WorkspaceDoc };

const entryKey = (entry: ListEntry) => (entry.kind === 'group' ? `g:${entry.group}` : `f:${entry.doc.id}`);
const entryKind = (entry: ListEntry) => entry.kind;
// Element ids of the rows, for the list's active descendant.
const rowId = (key: string) => `row-${encodeURIComponent(key).replace(/%/g, '_')}`;

// Heights of a header and a row in the default theme; the list measures the
// real ones as it draws them.
const rowHeightGuess = { group: 38, file: 38 };

interface GroupHeaderProps {
  group: string;
  count: number;
  collapsed: boolean;
  isFolder: boolean;
  refreshable: boolean;
}

function GroupHeader({
  group,
  count,
  collapsed,
  isFolder,
  refreshable,
  focused,
}: GroupHeaderProps & { focused: boolean }) {
  const shown = group || 'Files';
  const act = (run: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    run();
  };
  return (
    <div
      id={rowId(`g:${group}`)}
      role="treeitem"
      aria-level={1}
      aria-expanded={!collapsed}
      aria-selected={focused}
      className={['grp-name', collapsed ? 'collapsed' : '', focused ? 'kbd' : ''].filter(Boolean).join(' ')}
      onClick={() => store().toggleGroup(group)}
    >
      <CaretIcon className="grp-caret" />
      {isFolder ? <FolderIcon className="grp-folder" /> : <DocumentIcon className="grp-folder" />}
      <span className="grp-t">{shown}</span>
      <span className="grp-count">{count}</span>
      <span className="grp-acts">
        {refreshable ? (
          <button
            type="button"
            className="grp-act"
            data-tip="Re-scan folder for changes"
            aria-label={`Refresh ${group}`}
            onClick={act(() => void refreshSource(group))}
          >
            <RefreshIcon />
          </button>
        ) : null}
        <button
          type="button"
          className="grp-act grp-x"
          data-tip="Close this folder"
          aria-label={`Close ${shown}`}
          onClick={act(() => void store().removeSource(group))}
        >
          <CloseIcon />
        </button>
      </span>
    </div>
  );
}

function FileRow({ doc, active, focused }: { doc: WorkspaceDoc; active: boolean; focused: boolean }) {
  const recovered = doc.dirty ? doc.recovered : undefined;
  const gone = doc.outside?.kind === 'deleted';
  const classes = [
    'file',
    active ? 'on' : '',
    doc.dirty ? 'dirty' : '',
    recovered ? 'recovered' : '',
    gone ? 'gone' : '',
    focused ? 'kbd' : '',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <div
      id={rowId(`f:${doc.id}`)}
      role="treeitem"
      aria-level={2}
      aria-selected={focused}
      aria-current={active ? 'page' : undefined}
      className={classes}
      data-tip={
        recovered
          ? `${doc.path} \u2014 unsaved changes recovered${recovered.changedOnDisk ? '; the file changed on disk since' : ''}`
          : doc.path
      }
      onClick={() => store().openDoc(doc.id)}
    >
      <span className="dot" />
      <span className="nm">{doc.name}</span>
      <button
        type="button"
        className="file-x"
        aria-label={`Close ${doc.name}`}
        onClick={(event) => {
          event.stopPropagation();
          void store().closeDoc(doc.id);
        }}
      >
        <CloseIcon />
      </button>
    </div>
  );
}
