import { useEffect, useRef } from 'react';
import { workspaceStore, type Confirmation } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';
import { backdropPress } from './dismiss';

// The store's yes/no question. Only a click on the confirm button answers
// yes: Enter and Escape both answer no, whatever has focus.
export function ConfirmDialog() {
  const confirm = useWorkspace((s) => s.confirm);
  return confirm ? <ConfirmCard confirm={confirm} /> : null;
}

function ConfirmCard({ confirm }: { confirm: Confirmation }) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const decline = () => workspaceStore.getState().settleConfirm(false);

  useEffect(() => {
    cancelRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' && event.key !== 'Enter') return;
      event.preventDefault();
      workspaceStore.getState().settleConfirm(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="confirm-scrim" onMouseDown={backdropPress(decline)}>
      <div
        className={confirm.alt === undefined ? 'confirm-card' : 'confirm-card three'}
        role="dialog"
        aria-modal="true"
      >
        <div className="confirm-title">{confirm.title}</div>
        <div className="confirm-msg">
          {confirm.msg.map((part, i) =>
            typeof part === 'string' ? (
              part
            ) : 'file' in part ? (
              `\u201C${part.file}\u201D`
            ) : (
              <b key={i}>{part.folder}</b>
            ),
          )}
        </div>
        <div className="confirm-actions">
          <button type="button" className="confirm-btn ghost" ref={cancelRef} onClick={decline}>
            {confirm.cancel}
          </button>
          {confirm.alt !== undefined && (
            <button
              type="button"
              className="confirm-btn ghost"
              onClick={() => workspaceStore.getState().settleConfirm('alt')}
            >
              {confirm.alt}
            </button>
          )}
          <button
            type="button"
            className="confirm-btn danger"
            onClick={() => workspaceStore.getState().settleConfirm(true)}
          >
            {confirm.ok}
          </button>
        </div>
      </div>
    </div>
  );
}
