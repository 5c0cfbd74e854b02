// The one remembered browser folder: IndexedDB database "vlx", store "kv",
// key "dir", holding the directory handle itself (handles survive structured
// cloning). Every failure means "nothing remembered".

export function openHandleDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('vlx', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('kv');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('The handle database is blocked'));
  });
}

export async function rememberFolderHandle(directory: FileSystemDirectoryHandle): Promise<void> {
  try {
    const db = await openHandleDb();
    const tx = db.transaction('kv', 'readwrite');
    tx.objectStore('kv').put(directory, 'dir');
    tx.oncomplete = () => db.close();
    tx.onerror = () => db.close();
    tx.onabort = () => db.close();
  } catch {
    // Private windows and some browsers offer no IndexedDB: nothing is remembered.
  }
}

export async function loadRememberedFolderHandle(): Promise<FileSystemDirectoryHandle | null> {
  try {
    const db = await openHandleDb();
    try {
      return await new Promise<FileSystemDirectoryHandle | null>((resolve, reject) => {
        const request = db.transaction('kv', 'readonly').objectStore('kv').get('dir');
        request.onsuccess = () => resolve((request.result as FileSystemDirectoryHandle | undefined) ?? null);
        request.onerror = () => reject(request.error);
      });
    } finally {
      db.close();
    }
  } catch {
    return null;
  }
}
