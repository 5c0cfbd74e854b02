import { Type } from 'lucide-react';
import { useWorkspace } from '../../workspace/useWorkspace';
import { PopoverMenu } from './PopoverMenu';
import { blockStyleLabel, type FormatKind } from './formatKinds';

const styles: ReadonlyArray<[FormatKind, string, string]> = [
  ['normal', 'Normal text', 'ts-normal'],
  ['h1', 'Heading 1', 'ts-h1'],
  ['h2', 'Heading 2', 'ts-h2'],
  ['h3', 'Heading 3', 'ts-h3'],
];

export function BlockStyleMenu({ onFormat }: { onFormat: (kind: FormatKind) => void }) {
  const block = useWorkspace((s) => s.activeMarks.block);
  const current = block === 'h1' || block === 'h2' || block === 'h3' ? block : 'normal';
  return (
    <PopoverMenu
      renderTrigger={(open, toggle) => (
        <button
          type="button"
          className={open ? 'tool ts-trigger open' : 'tool ts-trigger'}
          data-tip="Text style"
          onClick={toggle}
        >
          <Type size={16} strokeWidth={1.8} aria-hidden="true" />
          <span className="ts-label">{blockStyleLabel(block)}</span>
        </button>
      )}
    >
      {(close) =>
        styles.map(([kind, label, preview]) => (
          <button
            type="button"
            className="menu-item"
            key={kind}
            onClick={() => {
              onFormat(kind);
              close();
            }}
          >
            <span className={`ts-prev ${preview}`}>{label}</span>
            {kind === current ? <span className="chk">✓</span> : null}
          </button>
        ))
      }
    </PopoverMenu>
  );
}
