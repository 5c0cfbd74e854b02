// Import turns Word and HTML files into new Markdown copies (Markdown and
// text come in as they are); export prints the active document, downloads it
// as a stand-alone HTML page, or copies its text or path.
import { escapeHtml, markdownFilePattern, nextDocId, plural, type WorkspaceDoc } from './helpers';
import { docxToMarkdown, endWithNewline } from './docx-import';
import { isDesktopHost, loadHostServices } from './host';
import { downloadBlob, downloadDoc as downloadInBrowser } from './documents';
import { markdownDialogFilters } from './host-source';
import { hostPathOf, noOrigin } from './source';
import { workspaceStore } from './store';

const store = () => workspaceStore.getState();

export const exportStylesheet =
  'body{max-width:720px;margin:48px auto;padding:0 22px;font:18px/1.65 -apple-system,Segoe UI,Roboto,Helvetica,sans-serif;color:#222}h1,h2,h3{line-height:1.2}h1{font-size:2.2em}code{background:#f3f3ef;padding:2px 6px;border-radius:4px;font-size:.88em}pre{background:#0f1115;color:#e6e6e6;padding:16px 18px;border-radius:10px;overflow:auto}pre code{background:none;padding:0}blockquote{border-left:3px solid #d8b86a;margin:0;padding:4px 18px;color:#555;font-style:italic}table{border-collapse:collapse;width:100%}th,td{border:1px solid #ddd;padding:8px 12px}img{max-width:100%}a{color:#b07d18}';

/** The file name split at its last dot, when at least one character follows it. */
export function splitExtension(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf('.');
  if (dot < 0 || dot === name.length - 1) return { stem: name, ext: '' };
  return { stem: name.slice(0, dot), ext: name.slice(dot + 1).toLowerCase() };
}

// The converters come with the editor's code, which is not loaded at start.
function loadMarkdown() {
  return import('../editor/markdown/conversions');
}

async function convert(file: File, ext: string): Promise<string | null> {
  if (markdownFilePattern.test(file.name)) return file.text();
  if (ext === 'html' || ext === 'htm') {
    const { toMarkdown } = await loadMarkdown();
    return endWithNewline(toMarkdown(await file.text()));
  }
  if (ext === 'docx') {
    const { toMarkdown } = await loadMarkdown();
    return docxToMarkdown(file, toMarkdown);
  }
  return null;
}

export async function importFiles(files: Iterable<File> | ArrayLike<File>): Promise<void> {
  const chosen = Array.from(files);
  if (chosen.length === 0) return;
  const batch: WorkspaceDoc[] = [];
  for (const file of chosen) {
    const { stem, ext } = splitExtension(file.name);
    let text: string | null;
    try {
      text = await convert(file, ext);
    } catch {
      store().showToast(`Failed to import ${file.name}`);
      continue;
    }
    if (text === null) {
      store().showToast(`Can\u2019t import .${ext}`);
      continue;
    }
    const id = nextDocId();
    batch.push({
      id,
      name: `${stem}.md`,
      path: `${stem}-${id}.md`,
      group: 'Imported',
      text,
      dirty: true,
      origin: noOrigin,
    });
  }
  if (batch.length === 0) return;
  store().addSource(batch, 'Imported', { replace: false, open: false });
  store().openDoc(batch[0].id);
  store().showToast(`Imported ${batch.length} file${plural(batch.length)} as Markdown`);
}

function title(doc: WorkspaceDoc): string {
  return splitExtension(doc.name).stem;
}

export async function printDocument(doc: WorkspaceDoc): Promise<void> {
  const root = document.getElementById('printRoot');
  if (!root) return;
  const { renderDocument, showPictures } = await loadMarkdown();
  root.innerHTML = `<h1 class="pt-title">${escapeHtml(title(doc))}</h1>${await renderDocument(doc.text)}`;
  // The pictures beside the document are read before the page is printed;
  // one that takes too long is left out rather than holding the dialog.
  await Promise.race([showPictures(root), new Promise((done) => setTimeout(done, 3000))]);
  const previous = document.title;
  document.title = title(doc);
  if (isDesktopHost()) {
    try {
      await (await loadHostServices())?.setPrintTarget(hostPathOf(doc.origin) ?? '');
    } catch {
      // The dialog then starts where the engine starts it.
    }
  }
  window.print();
  setTimeout(() => {
    document.title = previous;
  }, 600);
  store().showToast('Opening print dialog\u2026');
}

export async function exportPage(doc: WorkspaceDoc): Promise<string> {
  const { renderPage, staticStylesheet } = await loadMarkdown();
  return (
    '<!doctype html><html lang="en"><head><meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width,initial-scale=1">' +
    `<title>${escapeHtml(title(doc))}</title><style>${exportStylesheet}${staticStylesheet}</style></head>` +
    `<body>${await renderPage(doc.text)}</body></html>`
  );
}

// Where the desktop's save dialog starts for a file made from a document:
// beside the document when it has a file, under the given name.
function besideDoc(doc: WorkspaceDoc, fileName: string): string {
  const path = hostPathOf(doc.origin);
  if (!path) return fileName;
  const slash = path.lastIndexOf('/');
  return slash < 0 ? fileName : path.slice(0, slash + 1) + fileName;
}

// The desktop web view has no downloads: a file made from a document is
// written where the user says, through the host, and the notice tells what
// was written where (or that nothing was).
async function writeCopyDesktop(
  doc: WorkspaceDoc,
  fileName: string,
  make: () => Promise<string>,
  what: { title: string; filters: { name: string; extensions: string[] }[]; done: string; failed: string },
): Promise<void> {
  try {
    const host = await loadHostServices();
    if (!host) throw new Error('The desktop host is not present');
    const target = await host.saveDialog({
      title: what.title,
      defaultPath: besideDoc(doc, fileName),
      filters: what.filters,
    });
    if (!target) {
      store().showToast('Nothing written');
      return;
    }
    await host.writeTextFile(target, await make());
    store().showToast(`${what.done} ${target}`);
  } catch {
    store().showToast(what.failed);
  }
}

export async function exportHtml(doc: WorkspaceDoc): Promise<void> {
  const fileName = doc.name.replace(markdownFilePattern, '') + '.html';
  if (isDesktopHost()) {
    await writeCopyDesktop(doc, fileName, () => exportPage(doc), {
      title: 'Export HTML',
      filters: [{ name: 'HTML page', extensions: ['html', 'htm'] }],
      done: 'Exported HTML to',
      failed: 'Could not export HTML',
    });
    return;
  }
  downloadBlob(fileName, new Blob([await exportPage(doc)], { type: 'text/html' }));
  store().showToast('Exported HTML');
}

export async function downloadDoc(doc: WorkspaceDoc): Promise<void> {
  if (isDesktopHost()) {
    const name = markdownFilePattern.test(doc.name) ? doc.name : `${doc.name}.md`;
    await writeCopyDesktop(doc, name, () => Promise.resolve(doc.text), {
      title: 'Save a copy',
      filters: markdownDialogFilters,
      done: 'Saved a copy to',
      failed: 'Could not save a copy',
    });
    return;
  }
  downloadInBrowser(doc);
}

async function copyText(text: string, done: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    store().showToast(done);
  } catch {
    store().showToast('Could not copy');
  }
}

export function copySource(doc: WorkspaceDoc): Promise<void> {
  return copyText(doc.text, 'Source copied');
}

export function copyPath(doc: WorkspaceDoc): Promise<void> {
  return copyText(doc.path, `Path copied: ${doc.path}`);
}
