import { Type } from 'lucide-react';
import { useWorkspace } from '../../workspace/useWorkspace';
import { PopoverMenu } from './PopoverMenu';
import { formatCommands, type FormatKind } from '../commands/formatCommands';

// Each shown in its own style (class ts-<kind> of the style sheet).
const styles: readonly FormatKind[] = ['normal', 'h1', 'h2', 'h3'];

// What the menu's trigger reads for the block at the caret.
function blockStyleLabel(block: string): string {
  return block === 'h1' || block === 'h2' || block === 'h3' ? formatCommands[block].label : 'Normal';
}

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
        styles.map((kind) => (
          <button
            type="button"
            className="menu-item"
            key={kind}
            onClick={() => {
              onFormat(kind);
              close();
            }}
          >
            <span className={`ts-prev ts-${kind}`}>{formatCommands[kind].label}</span>
            {kind === current ? <span className="chk">✓</span> : null}
          </button>
        ))
      }
    </PopoverMenu>
  );
}
