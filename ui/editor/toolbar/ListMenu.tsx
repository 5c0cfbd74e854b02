import { List, ListChecks, ListOrdered, type LucideIcon } from 'lucide-react';
import { PopoverMenu } from './PopoverMenu';
import type { FormatKind } from './formatKinds';

const lists: ReadonlyArray<[FormatKind, string, LucideIcon]> = [
  ['list', 'Bulleted list', List],
  ['olist', 'Numbered list', ListOrdered],
  ['task', 'Task list', ListChecks],
];

export function ListMenu({ onFormat }: { onFormat: (kind: FormatKind) => void }) {
  return (
    <PopoverMenu
      renderTrigger={(open, toggle) => (
        <button type="button" className={open ? 'tool open' : 'tool'} data-tip="Lists" onClick={toggle}>
          <List size={16} strokeWidth={1.8} aria-hidden="true" />
        </button>
      )}
    >
      {(close) =>
        lists.map(([kind, label, Icon]) => (
          <button
            type="button"
            className="menu-item"
            key={kind}
            onClick={() => {
              onFormat(kind);
              close();
            }}
          >
            <Icon size={16} strokeWidth={1.8} aria-hidden="true" />
            {label}
          </button>
        ))
      }
    </PopoverMenu>
  );
}
