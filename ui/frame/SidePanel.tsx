import type { MouseEvent } from 'react';
import { filterDocs, workspaceStore, type WorkspaceDoc } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';
import { AddDocumentMenu, type AddDocumentProps } from './AddDocumentMenu';
import { CaretIcon, CloseIcon, DocumentIcon, FolderIcon, RefreshIcon, SearchIcon } from './icons';
import { refreshSource, reopenLastFolder } from './operations';
import { groupFiles } from './readingStats';
import { VirtualList } from './VirtualList';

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
        <span className="rf-ver">v1.0</span>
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
  const sourceHandles = useWorkspace((s) => s.sourceHandles);
  const nativeSourceRoots = useWorkspace((s) => s.nativeSourceRoots);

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
  const groups = groupFiles(filterDocs(files, query));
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
      refreshable: Object.hasOwn(sourceHandles, group) || Object.hasOwn(nativeSourceRoots, group),
    });
    if (!collapsed) for (const doc of docs) entries.push({ kind: 'file', doc });
  }
  return (
    <VirtualList
      className="filelist"
      items={entries}
      itemKey={entryKey}
      itemKind={entryKind}
      initialHeights={rowHeightGuess}
      revealKey={activeId === null ? null : `f:${activeId}`}
      renderItem={(entry) =>
        entry.kind === 'group' ? (
          <GroupHeader {...entry} />
        ) : (
          <FileRow doc={entry.doc} active={entry.doc.id === activeId} />
        )
      }
    />
  );
}

type ListEntry = ({ kind: 'group' } & GroupHeaderProps) | { kind: 'file'; doc: WorkspaceDoc };

const entryKey = (entry: ListEntry) => (entry.kind === 'group' ? `g:${entry.group}` : `f:${entry.doc.id}`);
const entryKind = (entry: ListEntry) => entry.kind;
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

function GroupHeader({ group, count, collapsed, isFolder, refreshable }: GroupHeaderProps) {
  const shown = group || 'Files';
  const act = (run: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    run();
  };
  return (
    <div className={collapsed ? 'grp-name collapsed' : 'grp-name'} onClick={() => store().toggleGroup(group)}>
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

function FileRow({ doc, active }: { doc: WorkspaceDoc; active: boolean }) {
  const classes = ['file', active ? 'on' : '', doc.dirty ? 'dirty' : ''].filter(Boolean).join(' ');
  return (
    <div className={classes} data-tip={doc.path} onClick={() => store().openDoc(doc.id)}>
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
