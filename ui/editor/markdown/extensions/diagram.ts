// Diagrams: a ```mermaid block is an element that holds its exact source (as
// text, which shows until the picture is there, and as an attribute the
// write-back gives back); the picture goes into the element's shadow root.
// The renderer loads only when a document has a diagram, draws one diagram
// at a time between other work, never while the reader types, and never a
// source too large to draw in good time.
import { escapeHtml } from './code';
import { library } from './libraries';
import type { Drawing, PageTheme } from './diagram-engine';

export const diagrams = library(() => import('./diagram-engine'));

// Longer sources, or more lines, are shown as source with a message: the
// layout of a graph costs more than its length, and such a picture could
// not be read anyway.
export const DIAGRAM_TEXT_LIMIT = 20_000;
export const DIAGRAM_LINE_LIMIT = 1_000;

// The sanitiser drops an attribute whose value holds "-->" or "]>" (in XML
// they could end a comment or a section) or "</script" and the like, and a
// diagram's arrows are just that. Its source passes through with "<" and ">"
// written as "%3C" and "%3E", under names of its own, and is given its own
// form back after the sanitiser has looked at every attribute
// (restoreSource, from render.ts's hook).
const hide = (text: string) => text.replace(/%/g, '%25').replace(/</g, '%3C').replace(/>/g, '%3E');
const unhide = (text: string) =>
  text.replace(/%3[CE]/g, (m) => (m === '%3C' ? '<' : '>')).replace(/%25/g, '%');

export function diagramHtml(raw: string, text: string): string {
  const source = text.replace(/\n$/, '');
  return (
    `<div class="vlx-diagram" contenteditable="false" data-vlx-diagram-x="${escapeHtml(hide(source))}" ` +
    `data-vlx-raw-x="${escapeHtml(hide(raw))}"><pre><code class="language-mermaid">${escapeHtml(source)}\n</code></pre></div>\n`
  );
}

export function restoreSource(node: Element): void {
  for (const name of ['data-vlx-diagram', 'data-vlx-raw']) {
    const hidden = node.getAttribute(name + '-x');
    if (hidden === null) continue;
    node.removeAttribute(name + '-x');
    node.setAttribute(name, unhide(hidden));
  }
}

// Why a source is not drawn, before the renderer sees it.
export function refusal(source: string): string | null {
  if (source.length > DIAGRAM_TEXT_LIMIT)
    return `This diagram is longer than ${DIAGRAM_TEXT_LIMIT.toLocaleString('en')} characters; it is shown as its source.`;
  let lines = 1;
  for (let at = source.indexOf('\n'); at >= 0; at = source.indexOf('\n', at + 1))
    if (++lines > DIAGRAM_LINE_LIMIT)
      return `This diagram has more than ${DIAGRAM_LINE_LIMIT.toLocaleString('en')} lines; it is shown as its source.`;
  return source.trim() ? null : 'This diagram is empty.';
}

// ── Drawings kept ─────────────────────────────────────────────────────────
// A block rendered again (an edit elsewhere, a lens switch, a document
// opened again) shows its picture at once.

const KEPT = 48;
const kept = new Map<string, Drawing>();

const keyOf = (source: string, theme: PageTheme) => theme + '\n' + source;

function remember(key: string, drawing: Drawing): void {
  kept.delete(key);
  kept.set(key, drawing);
  if (kept.size > KEPT) kept.delete(kept.keys().next().value!);
}

function recall(source: string, theme: PageTheme): Drawing | null {
  const refused = refusal(source);
  if (refused) return { error: refused };
  const key = keyOf(source, theme);
  const drawing = kept.get(key);
  if (drawing) remember(key, drawing);
  return drawing ?? null;
}

export async function drawDiagram(source: string, theme: PageTheme): Promise<Drawing> {
  const known = recall(source, theme);
  if (known) return known;
  const engine = await diagrams.request();
  const drawing = await engine.draw(source, theme);
  remember(keyOf(source, theme), drawing);
  return drawing;
}

// ── In the page ───────────────────────────────────────────────────────────

// A block not yet in the page (the renderer adopts it before placing it)
// takes the theme of the page's document stage.
export function themeOf(host: Element): PageTheme {
  const stage =
    host.closest('[data-doc]') ?? (host.isConnected ? null : document.querySelector('[data-doc]'));
  return stage?.getAttribute('data-doc') === 'light' ? 'light' : 'dark';
}

export function pictureUrl(svg: string): string {
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
}

let localSheet: CSSStyleSheet | null = null;

function diagramSheet(): CSSStyleSheet {
  if (localSheet) return localSheet;
  localSheet = new CSSStyleSheet();
  localSheet.replaceSync(
    ':host{cursor:pointer}.frame{padding:14px 12px;overflow-x:auto;border:1px solid var(--doc-line,#8884);' +
      'border-radius:12px;background:var(--doc-quiet-bg,transparent)}' +
      '.picture{display:block;max-width:100%;height:auto;margin:0 auto}' +
      '.error{margin:-16px 0 0;padding:8px 12px;border-left:2px solid var(--doc-error,#c0392b);' +
      'color:var(--doc-error,#c0392b);font-family:var(--mono,monospace);font-size:12.5px;white-space:pre-wrap;' +
      'font-variant-ligatures:none;font-feature-settings:"liga" 0,"calt" 0}',
  );
  return localSheet;
}

// What a host shows for a drawing: the picture, or its source (the host's
// own content, through the slot) with the message under it. The host itself
// is left as rendered: the editor tells its blocks by comparing them with
// a fresh rendering.
function show(host: HTMLElement, drawing: Drawing): void {
  const root = host.shadowRoot ?? host.attachShadow({ mode: 'open' });
  root.adoptedStyleSheets = [diagramSheet()];
  if ('error' in drawing) {
    const note = document.createElement('p');
    note.className = 'error';
    note.setAttribute('role', 'note');
    note.textContent = drawing.error;
    root.replaceChildren(document.createElement('slot'), note);
    return;
  }
  const img = document.createElement('img');
  img.className = 'picture';
  img.alt = drawing.label ? `Diagram: ${drawing.label}` : 'Diagram';
  img.width = drawing.width;
  img.height = drawing.height;
  img.src = pictureUrl(drawing.svg);
  img.draggable = false;
  const frame = document.createElement('div');
  frame.className = 'frame';
  frame.append(img);
  root.replaceChildren(frame);
}

// Hosts waiting for their picture, drawn one at a time.
const waiting = new Set<HTMLElement>();
let drawing = false;
let lastInput = 0;

// Shows what is known at once; anything else waits its turn.
export function showDiagram(host: HTMLElement): void {
  const source = host.getAttribute('data-vlx-diagram') ?? '';
  const known = recall(source, themeOf(host));
  if (known) {
    show(host, known);
    return;
  }
  waiting.add(host);
  void diagrams.request().then(schedule, () => undefined);
}

// Typing comes first: a diagram waits until the keys have rested a moment.
const QUIET_MS = 400;

function schedule(): void {
  if (drawing || waiting.size === 0) return;
  drawing = true;
  const rest = QUIET_MS - (performance.now() - lastInput);
  window.setTimeout(() => void drawNext(), Math.max(0, rest));
}

async function drawNext(): Promise<void> {
  if (performance.now() - lastInput < QUIET_MS) {
    drawing = false;
    schedule();
    return;
  }
  // Blocks that left the page (an edit, a closed document) are let go.
  for (const each of Array.from(waiting)) if (!each.isConnected) waiting.delete(each);
  const host = waiting.values().next().value;
  if (host) {
    waiting.delete(host);
    const source = host.getAttribute('data-vlx-diagram') ?? '';
    const theme = themeOf(host);
    try {
      const result = await drawDiagram(source, theme);
      // The host may have changed its source or theme while it was drawn.
      if (host.isConnected && host.getAttribute('data-vlx-diagram') === source && themeOf(host) === theme)
        show(host, result);
      else if (host.isConnected) waiting.add(host);
    } catch (error) {
      // The renderer did not load, or failed in a way of its own: the source
      // stays shown, with the reason.
      if (host.isConnected)
        show(host, { error: error instanceof Error && error.message ? error.message : String(error) });
    }
  }
  drawing = false;
  schedule();
}

// The page theme changed: every diagram is drawn again in its colours.
function retheme(): void {
  for (const host of Array.from(document.querySelectorAll<HTMLElement>('.vlx-diagram[data-vlx-diagram]')))
    if (host.shadowRoot) showDiagram(host);
}

if (typeof document !== 'undefined') {
  document.addEventListener('keydown', () => (lastInput = performance.now()), true);
  document.addEventListener('input', () => (lastInput = performance.now()), true);
  new MutationObserver(retheme).observe(document.documentElement, {
    subtree: true,
    attributes: true,
    attributeFilter: ['data-doc'],
  });
}
