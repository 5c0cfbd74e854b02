import { useEffect, useMemo, useRef, useState } from 'react';
import { activeDoc, workspaceStore } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';
import { AngleBracketsIcon, EyeIcon } from './icons';
import { OutlineToggle } from './OutlinePanel';
import { SearchToggle } from './SearchPanel';
import { renameActive } from './operations';
import { readingStats, renameSelection } from './readingStats';

export function TopBar() {
  const doc = useWorkspace(activeDoc);
  const view = useWorkspace((s) => s.view);
  const activeId = useWorkspace((s) => s.activeId);
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState('');
  const [editingFor, setEditingFor] = useState(activeId);

  // Another document becoming active cancels a rename in progress.
  if (editingFor !== activeId) {
    setEditingFor(activeId);
    setEditing(false);
  }

  const commit = () => {
    setEditing(false);
    const name = typed.trim();
    const current = activeDoc(workspaceStore.getState());
    // A field left behind by a document switch never renames the newly active one.
    if (!current || current.id !== editingFor) return;
    if (name && name !== current.name) void renameActive(name);
  };

  const setView = (next: 'visual' | 'raw') => workspaceStore.getState().setView(next);
  // Counted once per text, not on every render of the bar.
  const text = doc?.text;
  const stats = useMemo(() => (text === undefined ? null : readingStats(text)), [text]);

  return (
    <div className="topbar">
      <div className="doc-title">
        {!doc ? (
          <div className="t placeholder">No document open</div>
        ) : editing ? (
          <RenameField
            value={typed}
            onChange={setTyped}
            onCommit={commit}
            onCancel={() => setEditing(false)}
          />
        ) : (
          <div
            className="t editable"
            title="Click to rename"
            onClick={() => {
              setTyped(doc.name);
              setEditing(true);
            }}
          >
            {doc.name}
          </div>
        )}
        {stats ? (
          <div className="s">
            {stats.words.toLocaleString()} words
            <span className="pip" />
            {stats.minutes} min read
          </div>
        ) : null}
      </div>
      <div className="lens" role="tablist">
        <div className="glide" style={{ transform: view === 'raw' ? 'translateX(100%)' : 'translateX(0)' }} />
        <button
          type="button"
          className={view === 'visual' ? 'seg on' : 'seg'}
          role="tab"
          aria-selected={view === 'visual'}
          onClick={() => setView('visual')}
        >
          <EyeIcon />
          Visual
        </button>
        <button
          type="button"
          className={view === 'raw' ? 'seg on' : 'seg'}
          role="tab"
          aria-selected={view === 'raw'}
          onClick={() => setView('raw')}
        >
          <AngleBracketsIcon />
          Raw
        </button>
      </div>
      <div className="top-tools">
        <SearchToggle />
        {doc ? <OutlineToggle /> : null}
      </div>
    </div>
  );
}

interface RenameFieldProps {
  value: string;
  onChange: (value: string) => void;
  onCommit: () => void;
  onCancel: () => void;
}

function RenameField({ value, onChange, onCommit, onCancel }: RenameFieldProps) {
  const ref = useRef<HTMLInputElement>(null);
  // Escape removes the field; its blur must not then commit.
  const cancelled = useRef(false);

  useEffect(() => {
    ref.current?.focus();
  }, []);

  return (
    <input
      ref={ref}
      className="t-input"
      value={value}
      spellCheck={false}
      aria-label="Document name"
      onChange={(e) => onChange(e.target.value)}
      onFocus={(e) => {
        const [start, end] = renameSelection(e.currentTarget.value);
        e.currentTarget.setSelectionRange(start, end);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          cancelled.current = true;
          onCommit();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          cancelled.current = true;
          onCancel();
        }
      }}
      onBlur={() => {
        if (!cancelled.current) onCommit();
      }}
    />
  );
}
