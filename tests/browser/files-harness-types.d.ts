// What the file-operations test page puts on window, for page.evaluate.
import type * as browserFiles from '../../ui/workspace/browser-files';
import type * as documents from '../../ui/workspace/documents';
import type * as importExport from '../../ui/workspace/import-export';
import type { setPendingWriteBack } from '../../ui/editor/pending';
import type { workspaceStore } from '../../ui/workspace/store';

type Answer = string | string[] | 'abort' | 'fail';

declare global {
  interface Window {
    ws: {
      store: typeof workspaceStore;
      browserFiles: typeof browserFiles;
      documents: typeof documents;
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
