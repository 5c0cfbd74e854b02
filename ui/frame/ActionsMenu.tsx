import type { ComponentType } from 'react';
import { activeDoc, workspaceStore, type WorkspaceDoc } from '../workspace/store';
import {
  AngleBracketsIcon,
  CaretIcon,
  CopyIcon,
  DownloadIcon,
  LinkIcon,
  SaveIcon,
  SparkleIcon,
  TextDocumentIcon,
} from './icons';
import { copyPath, copySource, downloadDoc, exportHtml, printDocument, saveActive } from './operations';
import { useDropdown } from './useDropdown';

type Command = 'save' | 'download' | 'print' | 'html' | 'copy' | 'copypath';

interface Item {
  label: string;
  Icon: ComponentType;
  hint?: string;
  command: Command;
}

const items: Array<Item | 'sep'> = [
  { label: 'Save', Icon: SaveIcon, hint: '⌘S', command: 'save' },
  { label: 'Save as .md', Icon: DownloadIcon, command: 'download' },
  'sep',
  { label: 'Export to PDF', Icon: TextDocumentIcon, command: 'print' },
  { label: 'Export to HTML', Icon: AngleBracketsIcon, command: 'html' },
  'sep',
  { label: 'Copy source', Icon: CopyIcon, command: 'copy' },
  { label: 'Copy file path', Icon: LinkIcon, command: 'copypath' },
];

// Resolves once the window has drawn a frame without the menu: the print
// dialog is modal and the page is not repainted behind it, so printing
// straight away would leave the closed menu on the screen until it is gone.
function afterPaint(): Promise<void> {
  return new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
}

const withDoc: Record<Exclude<Command, 'save'>, (doc: WorkspaceDoc) => void | Promise<void>> = {
  download: (doc) => downloadDoc(doc),
  print: (doc) => afterPaint().then(() => printDocument(doc)),
  html: (doc) => exportHtml(doc),
  copy: (doc) => copySource(doc),
  copypath: (doc) => copyPath(doc),
};

export function runAction(command: Command): void {
  if (command === 'save') {
    void saveActive();
    return;
  }
  const doc = activeDoc(workspaceStore.getState());
  if (!doc) {
    workspaceStore.getState().showToast('No document open');
    return;
  }
  void withDoc[command](doc);
}

export function ActionsMenu() {
  const { open, wrapRef, toggle, choose } = useDropdown();
  return (
    <div className="menu-wrap" ref={wrapRef}>
      <button
        type="button"
        className={open ? 'actions-btn open' : 'actions-btn'}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <SparkleIcon />
        Actions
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
                onClick={() => choose(() => runAction(item.command))}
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
