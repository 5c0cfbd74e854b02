// What the file-operations test page puts on window, for page.evaluate.
import type * as browserFiles from '../../ui/workspace/browser-files';
import type * as desktopFiles from '../../ui/workspace/desktop-files';
import type * as importExport from '../../ui/workspace/import-export';
import type * as saving from '../../ui/workspace/saving';
import type { setPendingWriteBack } from '../../ui/editor/pending';
import type { workspaceStore } from '../../ui/workspace/store';

type Answer = string | string[] | 'abort' | 'fail';

declare global {
  interface Window {
    ws: {
      store: typeof workspaceStore;
      browserFiles: typeof browserFiles;
      desktopFiles: typeof desktopFiles;
      saving: typeof saving;
      importExport: typeof importExport;
      setPendingWriteBack: typeof setPendingWriteBack;
    };
    opfs: {
      write(path: string, content: string | number[]): Promise<void>;
      read(path: string): Promise<string | null>;
      remove(path: string): Promise<void>;
      clear(): Promise<void>;
      dirAt(path: string, create?: boolean): Promise<FileSystemDirectoryHandle>;
      fileAt(path: string, create?: boolean): Promise<FileSystemFileHandle>;
    };
    answers: Record<'files' | 'dir' | 'save', Answer[]>;
  }
}
