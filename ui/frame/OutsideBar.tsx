import { useMemo, useState } from 'react';
import { activeDoc, type WorkspaceDoc } from '../workspace/helpers';
import { lineDiff, type DiffRow } from '../workspace/line-diff';
import { keepMine, reloadFromDisk } from '../workspace/outside';
import { saveActive } from '../workspace/documents';
import { workspaceStore } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';

// The bar above a document whose file another program changed while it had
// unsaved edits here, or deleted: what happened, and the user's choices.
export function OutsideBar() {
  const doc = useWorkspace((s) => {
    const d = activeDoc(s);
    return d?.outside ? d : undefined;
  });
  const [comparing, setComparing] = useState<string | null>(null);
  if (!doc?.outside) return null;
  const showCompare = comparing === doc.id && doc.outside.kind === 'changed';
  return (
    <>
      <div className="outside-bar" role="alert" data-kind={doc.outside.kind}>
        <span className="dot" />
        <span className="outside-msg">
          {doc.outside.kind === 'changed' ? (
            <>
              <b>{doc.name}</b> was changed on disk by another program.
            </>
          ) : (
            <>
              <b>{doc.name}</b> was deleted on disk by another program. Save writes it again.
            </>
          )}
        </span>
        <span className="outside-acts">
          {doc.outside.kind === 'changed' ? (
            <>
              <button
                type="button"
                className="outside-btn"
                aria-pressed={showCompare}
                onClick={() => setComparing(showCompare ? null : doc.id)}
              >
                Compare
              </button>
              <button type="button" className="outside-btn" onClick={() => keepMine(doc.id)}>
                Keep mine
              </button>
              <button
                type="button"
                className="outside-btn primary"
                onClick={() => void reloadFromDisk(doc.id).then((done) => done && setComparing(null))}
              >
                Reload
              </button>
            </>
          ) : (
            <>
              <button
                type="button"
                className="outside-btn"
                onClick={() => void workspaceStore.getState().closeDoc(doc.id)}
              >
                Close
              </button>
              <button type="button" className="outside-btn primary" onClick={() => void saveActive()}>
                Save
              </button>
            </>
          )}
        </span>
      </div>
      {showCompare && doc.outside.kind === 'changed' ? <Compare doc={doc} disk={doc.outside.text} /> : null}
    </>
  );
}

// Lines around each difference; a long run of equal lines between them
// stands as its count, so a long document shows its few changes at once.
const context = 3;

function folded(rows: DiffRow[]): (DiffRow | number)[] {
  const out: (DiffRow | number)[] = [];
  let i = 0;
  while (i < rows.length) {
    if (rows[i].kind !== 'same') {
      out.push(rows[i++]);
      continue;
    }
    let end = i;
    while (end < rows.length && rows[end].kind === 'same') end++;
    const keepBefore = i === 0 ? 0 : context;
    const keepAfter = end === rows.length ? 0 : context;
    if (end - i > keepBefore + keepAfter + 1) {
      out.push(
        ...rows.slice(i, i + keepBefore),
        end - i - keepBefore - keepAfter,
        ...rows.slice(end - keepAfter, end),
      );
    } else {
      out.push(...rows.slice(i, end));
    }
    i = end;
  }
  return out;
}

// Both versions side by side, line against line.
function Compare({ doc, disk }: { doc: WorkspaceDoc; disk: string }) {
  const rows = useMemo(() => lineDiff(doc.text, disk), [doc.text, disk]);
  return (
    <div className="outside-compare" role="region" aria-label="Your version and the version on disk">
      <div className="cmp-head">
        <span>Yours (unsaved)</span>
        <span>On disk</span>
      </div>
      <div className="cmp-rows">
        {folded(rows).map((row, i) =>
          typeof row === 'number' ? (
            <div key={i} className="cmp-fold">
              {row} unchanged line{row === 1 ? '' : 's'}
            </div>
          ) : (
            <div key={i} className={`cmp-row ${row.kind}`}>
              <pre className="cmp-cell left">{row.left ?? ''}</pre>
              <pre className="cmp-cell right">{row.right ?? ''}</pre>
            </div>
          ),
        )}
      </div>
    </div>
  );
}
