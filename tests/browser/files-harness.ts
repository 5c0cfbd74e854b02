// Test page for the file operations: the real modules, the hidden inputs
// wired the way the frame wires them, and pickers replaced by functions that
// hand out real handles from the origin-private file system.
import * as browserFiles from '../../ui/workspace/browser-files';
import * as documents from '../../ui/workspace/documents';
import * as importExport from '../../ui/workspace/import-export';
import { setPendingWriteBack } from '../../ui/editor/pending';
import { workspaceStore } from '../../ui/workspace/store';

type Answer = string | string[] | 'abort' | 'fail';
const answers: Record<'files' | 'dir' | 'save', Answer[]> = { files: [], dir: [], save: [] };

async function root(): Promise<FileSystemDirectoryHandle> {
  return navigator.storage.getDirectory();
}

async function dirAt(path: string, create = false): Promise<FileSystemDirectoryHandle> {
  let dir = await root();
  for (const part of path.split('/').filter(Boolean)) dir = await dir.getDirectoryHandle(part, { create });
  return dir;
}

async function fileAt(path: string, create = false): Promise<FileSystemFileHandle> {
  const parts = path.split('/');
  const name = parts.pop()!;
  return (await dirAt(parts.join('/'), create)).getFileHandle(name, { create });
}

const opfs = {
  async write(path: string, content: string | number[]) {
    const writable = await (await fileAt(path, true)).createWritable();
    await writable.write(typeof content === 'string' ? content : new Uint8Array(content));
    await writable.close();
  },
  async read(path: string): Promise<string | null> {
    try {
      return await (await (await fileAt(path)).getFile()).text();
    } catch {
      return null;
    }
  },
  async remove(path: string) {
    const parts = path.split('/');
    const name = parts.pop()!;
    await (await dirAt(parts.join('/'))).removeEntry(name, { recursive: true });
  },
  async clear() {
    const top = await root();
    for await (const name of (top as unknown as { keys(): AsyncIterable<string> }).keys())
      await top.removeEntry(name, { recursive: true });
  },
  dirAt,
  fileAt,
};

function next(kind: keyof typeof answers): Answer {
  const answer = answers[kind].shift();
  if (answer === undefined || answer === 'abort')
    throw new DOMException('The user aborted a request.', 'AbortError');
  if (answer === 'fail') throw new DOMException('Not allowed', 'NotAllowedError');
  return answer;
}

const w = window as unknown as Record<string, unknown>;
w.showOpenFilePicker = async () => Promise.all((next('files') as string[]).map((p) => fileAt(p)));
w.showDirectoryPicker = async () => dirAt(next('dir') as string);
w.showSaveFilePicker = async () => fileAt(next('save') as string, true);

const store = workspaceStore;
const inputs: Record<string, (files: FileList) => Promise<void>> = {
  pickFiles: browserFiles.openPickedFiles,
  pickFolder: browserFiles.openPickedFolder,
  importInput: importExport.importFiles,
};
for (const [id, handler] of Object.entries(inputs)) {
  const input = document.getElementById(id) as HTMLInputElement;
  input.addEventListener('change', async () => {
    await handler(input.files!);
    input.value = '';
    w.lastInput = id;
  });
}

Object.assign(window, {
  ws: { store, browserFiles, documents, importExport, setPendingWriteBack },
  opfs,
  answers,
  harnessReady: true,
});
