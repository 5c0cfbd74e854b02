import type { ComponentType } from 'react';
import { CaretIcon, DocumentIcon, FolderIcon, ImportIcon, NewDocumentIcon, PlusIcon } from './icons';
import { useDropdown } from './useDropdown';

export interface AddDocumentProps {
  onOpenFile: () => void;
  onNewDoc: () => void;
  onOpenFolder: () => void;
  onImport: () => void;
}

interface Item {
  label: string;
  Icon: ComponentType;
  hint?: string;
  title?: string;
  run: keyof AddDocumentProps;
}

const items: Array<Item | 'sep'> = [
  { label: 'Open file', Icon: DocumentIcon, hint: '⌘O', run: 'onOpenFile' },
  { label: 'New document', Icon: NewDocumentIcon, hint: '⌘N', run: 'onNewDoc' },
  { label: 'Open folder', Icon: FolderIcon, hint: '⌘⇧O', run: 'onOpenFolder' },
  'sep',
  {
    label: 'Import & convert…',
    Icon: ImportIcon,
    title: 'Convert .docx, .html or .txt to Markdown',
    run: 'onImport',
  },
];

export function AddDocumentMenu(props: AddDocumentProps) {
  const { open, wrapRef, toggle, choose } = useDropdown();
  return (
    <div className="open-menu-wrap" ref={wrapRef}>
      <button
        type="button"
        className={open ? 'open-btn primary openmenu-btn open' : 'open-btn primary openmenu-btn'}
        aria-haspopup="menu"
        aria-expanded={open}
        data-tip={open ? undefined : 'Open, create or import a document'}
        onClick={toggle}
      >
        <PlusIcon />
        Add document
        <CaretIcon />
      </button>
      {open ? (
        <div className="menu">
          {items.map((item, i) =>
            item === 'sep' ? (
              <div className="menu-sep" key={`sep${i}`} />
            ) : (
              <button
                type="button"
                className="menu-item"
                key={item.label}
                data-tip={item.title}
                onClick={() => choose(props[item.run])}
              >
                <item.Icon />
                {item.label}
                {item.hint ? <span className="k">{item.hint}</span> : null}
              </button>
            ),
          )}
        </div>
      ) : null}
    </div>
  );
}
