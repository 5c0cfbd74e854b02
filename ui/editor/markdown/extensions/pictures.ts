// Pictures beside the document: a relative address resolves against the
// document's folder and the file is read through the folder's own access
// (the folder's handle in the web app; the host's scope-checked file
// service on the desktop), image types only, never above the folder.
//
// The picture is shown by a style rule that gives the element the file's
// object URL as its content, keyed by the address as written, which the
// element holds aside (heldAddress.ts): the editor sees no change, the
// write-back keeps the address the author wrote, and the page never asks
// its own server for the file. The object URLs are revoked when another
// document becomes active.
import { activeDoc, workspaceStore } from '../../../workspace/store';
import { loadHostServices } from '../../../workspace/host';
import { HELD_ADDRESS } from '../heldAddress';

const imageTypes: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  avif: 'image/avif',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
  svg: 'image/svg+xml',
};

// Larger files are left out: a picture beside a note is not that big.
const PICTURE_LIMIT = 32 * 1024 * 1024;

// The path of a picture relative to the folder, as segments, from the
// document's own folder (segments too) and the address as written; null for
// an address that is not a local picture or that leaves the folder.
export function localPicture(address: string, folder: string[]): string[] | null {
  if (!address || /^[a-z][a-z0-9+.-]*:|^[/\\#?]/i.test(address)) return null;
  let path: string;
  try {
    path = decodeURIComponent(address.replace(/[?#].*$/, ''));
  } catch {
    return null;
  }
  // eslint-disable-next-line no-control-regex
  if (/[\\\u0000-\u001f]/.test(path)) return null;
  const segments = [...folder];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (!segments.length) return null;
      segments.pop();
    } else segments.push(part);
  }
  const name = segments.at(-1) ?? '';
  const type = /\.([a-z0-9]+)$/i.exec(name)?.[1].toLowerCase();
  return type && type in imageTypes ? segments : null;
}

export function pictureType(segments: string[]): string {
  return imageTypes[/\.([a-z0-9]+)$/i.exec(segments.at(-1) ?? '')?.[1].toLowerCase() ?? ''] ?? '';
}

// ── The shown pictures ─────────────────────────────────────────────────────

interface Shown {
  docId: string;
  urls: Map<string, string>;
  pending: Map<string, Promise<void>>;
}

let shown: Shown | null = null;
let sheet: CSSStyleSheet | null = null;

function attributeValue(value: string): string {
  return '"' + value.replace(/["\\]/g, '\\$&').replace(/\n/g, '\\a ') + '"';
}

function writeRules(): void {
  if (typeof CSSStyleSheet === 'undefined' || !('adoptedStyleSheets' in document)) return;
  if (!sheet) {
    sheet = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  }
  const rules = Array.from(shown?.urls ?? []).map(([address, url]) => {
    const value = attributeValue(address);
    const img = `img[${HELD_ADDRESS}=${value}]`;
    return `.reader ${img},#printRoot ${img}{content:url(${JSON.stringify(url)})}`;
  });
  sheet.replaceSync(rules.join('\n'));
}

function release(): void {
  for (const url of shown?.urls.values() ?? []) URL.revokeObjectURL(url);
  shown = null;
  writeRules();
}

async function readWeb(group: string, segments: string[]): Promise<Blob | null> {
  const folder = workspaceStore.getState().folderOrigins[group];
  if (folder?.kind !== 'handle') return null;
  let directory = folder.handle;
  for (const part of segments.slice(0, -1)) directory = await directory.getDirectoryHandle(part);
  const file = await (await directory.getFileHandle(segments.at(-1)!)).getFile();
  return file;
}

async function readDesktop(
  nativePath: string,
  segments: string[],
  folderDepth: number,
): Promise<Blob | null> {
  const host = await loadHostServices();
  if (!host) return null;
  // The document's folder on disk, then the picture's path below the
  // folder's root: the segments hold the document's own folder first.
  const base = nativePath
    .split('/')
    .slice(0, -1 - folderDepth)
    .join('/');
  const bytes = await host.invoke<ArrayBuffer | ArrayBufferView>('plugin:fs|read_file', {
    path: [base, ...segments].join('/'),
  });
  return new Blob([bytes instanceof ArrayBuffer ? bytes : new Uint8Array(bytes.buffer as ArrayBuffer)]);
}

async function resolve(docId: string, address: string): Promise<void> {
  const doc = activeDoc(workspaceStore.getState());
  if (!doc || doc.id !== docId) return;
  // The document's folder within the opened folder (web) or on disk.
  const folder = doc.path.split('/').slice(0, -1);
  const segments = localPicture(address, folder);
  if (!segments) return;
  let blob: Blob | null = null;
  try {
    if (doc.origin.kind === 'host') blob = await readDesktop(doc.origin.path, segments, folder.length);
    else if (doc.origin.kind === 'handle') blob = await readWeb(doc.group, segments);
  } catch {
    blob = null;
  }
  const current = shown;
  if (!blob || !current || current.docId !== docId || blob.size > PICTURE_LIMIT) return;
  const url = URL.createObjectURL(new Blob([blob], { type: pictureType(segments) }));
  current.urls.set(address, url);
  writeRules();
}

// Called with each rendered fragment: its local pictures are read and shown.
// Settles when they are (print waits for that).
export function showPictures(root: ParentNode): Promise<void> {
  if (typeof URL.createObjectURL !== 'function') return Promise.resolve();
  const doc = activeDoc(workspaceStore.getState());
  if (!doc) return Promise.resolve();
  if (shown?.docId !== doc.id) {
    release();
    shown = { docId: doc.id, urls: new Map(), pending: new Map() };
  }
  const current = shown!;
  const waits: Promise<void>[] = [];
  for (const img of Array.from(root.querySelectorAll(`img[${HELD_ADDRESS}]`))) {
    const address = img.getAttribute(HELD_ADDRESS) ?? '';
    let wait = current.pending.get(address);
    if (!wait) {
      wait = resolve(doc.id, address);
      current.pending.set(address, wait);
    }
    waits.push(wait);
  }
  return Promise.all(waits).then(() => undefined);
}

// Another document active, or none: the last one's pictures go.
if (typeof window !== 'undefined') {
  workspaceStore.subscribe((state, previous) => {
    if (state.activeId !== previous.activeId && shown && shown.docId !== state.activeId) release();
  });
}
