import { List } from 'lucide-react';
import { formatCommands, type FormatKind } from '../commands/formatCommands';
import { FormatIcon } from './formatIcons';
import { PopoverMenu } from './PopoverMenu';

const lists: readonly FormatKind[] = ['list', 'olist', 'task'];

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
        lists.map((kind) => (
          <button
            type="button"
            className="menu-item"
            key={kind}
            onClick={() => {
              onFormat(kind);
              close();
            }}
          >
            <FormatIcon name={formatCommands[kind].icon} size={16} />
            {formatCommands[kind].label}
          </button>
        ))
      }
    </PopoverMenu>
  );
}
