// What the libraries add to rendered elements once they are there, without
// changing the elements' own content (which is the document's source):
//
// - a formula is typeset into its shadow root: the editor's observer and the
//   write-back see only the source the element holds;
// - a diagram is drawn into its shadow root the same way (diagram.ts);
// - a code block rendered before the highlighter arrived is coloured through
//   the page's highlight ranges, which paint over its text without touching
//   it (a block rendered after that gets coloured spans at once).
import DOMPurify from 'dompurify';
import { escapeHtml, highlighter, languageOf } from './code';
import { onArrival } from './libraries';
import { typeset, typesetter } from './math';
import { showPictures } from './pictures';
import { showDiagram } from './diagram';

const waitingFormulas = new Set<HTMLElement>();
const waitingCode = new Set<HTMLElement>();

// Library output is markup the libraries escape themselves; it is sanitised
// all the same, with MathML and SVG allowed and nothing that runs.
function clean(html: string): string {
  return DOMPurify.sanitize(html, { FORBID_TAGS: ['style', 'foreignObject'] });
}

// ── Formulas ──────────────────────────────────────────────────────────────

let localSheet: CSSStyleSheet | null = null;

// What a formula's shadow root shows besides KaTeX's own rules.
function formulaSheet(): CSSStyleSheet {
  if (localSheet) return localSheet;
  localSheet = new CSSStyleSheet();
  localSheet.replaceSync(
    ':host{cursor:pointer}.vlx-math-error{font-family:var(--mono,monospace);font-size:.86em;' +
      'color:var(--doc-error,#c0392b);white-space:pre-wrap}.vlx-math-error small{display:block;opacity:.8}' +
      '.katex-display{margin:0}span.vlx-math-error[title]{text-decoration:underline wavy}',
  );
  return localSheet;
}

// Typesets a formula into its shadow root; false while the typesetter is not
// loaded. A formula that cannot be shown keeps showing its source: it never
// stops the rest of the document from rendering.
export function showFormula(host: HTMLElement): boolean {
  const ready = typesetter.ready;
  if (!ready) return false;
  try {
    typesetInto(host, ready.sheet());
  } catch {
    // The source stays shown.
  }
  return true;
}

function typesetInto(host: HTMLElement, sheet: CSSStyleSheet): void {
  const tex = host.getAttribute('data-vlx-formula') ?? '';
  const display = host.classList.contains('vlx-display');
  const root = host.shadowRoot ?? host.attachShadow({ mode: 'open' });
  root.adoptedStyleSheets = [sheet, formulaSheet()];
  const result = typeset(tex, display, 'htmlAndMathml');
  if ('html' in result) root.innerHTML = clean(result.html);
  else {
    const raw = host.getAttribute('data-vlx-raw') ?? tex;
    // Inline, the message is the source's tooltip, so the line keeps its
    // height; displayed, it shows under the source.
    root.innerHTML = display
      ? `<span class="vlx-math-error" role="note">${escapeHtml(raw)}<small>${escapeHtml(result.error)}</small></span>`
      : `<span class="vlx-math-error" role="note" title="${escapeHtml(result.error)}">${escapeHtml(raw)}</span>`;
  }
}

// ── Code ──────────────────────────────────────────────────────────────────

type Ranges = Map<string, StaticRange[]>;
const liveRanges = new Map<HTMLElement, Ranges>();

const supportsHighlights = () =>
  typeof CSS !== 'undefined' && 'highlights' in CSS && typeof Highlight !== 'undefined';

// The highlighter's class of the innermost span around a piece of text, as
// the name of the page highlight that colours it.
function groupOf(element: Element | null, root: Element): string | null {
  for (let at = element; at && at !== root; at = at.parentElement) {
    const name = Array.from(at.classList).find((c) => c.startsWith('hljs-'));
    if (name) return 'vlx-' + name.slice(5).split('.')[0].replace(/_$/, '');
  }
  return null;
}

function colourLive(pre: HTMLElement): void {
  const hljs = highlighter.ready;
  const code = pre.querySelector('code');
  if (!hljs || !code || code.childNodes.length !== 1 || code.firstChild!.nodeType !== Node.TEXT_NODE) return;
  const text = code.firstChild as Text;
  const language = languageOf(pre.getAttribute('data-vlx-info') ?? '');
  if (!hljs.getLanguage(language)) return;
  const box = document.createElement('template');
  box.innerHTML = clean(hljs.highlight(text.data, { language, ignoreIllegals: true }).value);
  const ranges: Ranges = new Map();
  const walker = document.createTreeWalker(box.content, NodeFilter.SHOW_TEXT);
  let at = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = (node as Text).data.length;
    const group = groupOf(node.parentElement, box.content as unknown as Element);
    if (group && at + length <= text.data.length) {
      const list = ranges.get(group) ?? [];
      list.push(
        new StaticRange({
          startContainer: text,
          startOffset: at,
          endContainer: text,
          endOffset: at + length,
        }),
      );
      ranges.set(group, list);
    }
    at += length;
  }
  dropLive(pre);
  liveRanges.set(pre, ranges);
  for (const [group, list] of ranges) {
    let highlight = CSS.highlights.get(group);
    if (!highlight) {
      highlight = new Highlight();
      CSS.highlights.set(group, highlight);
    }
    for (const range of list) highlight.add(range);
  }
}

function dropLive(pre: HTMLElement): void {
  const ranges = liveRanges.get(pre);
  if (!ranges) return;
  for (const [group, list] of ranges) {
    const highlight = CSS.highlights.get(group);
    for (const range of list) highlight?.delete(range);
  }
  liveRanges.delete(pre);
}

// Blocks that left the page (a closed document) let their ranges go.
function sweep(): void {
  for (const pre of Array.from(liveRanges.keys())) if (!pre.isConnected) dropLive(pre);
  for (const each of Array.from(waitingCode)) if (!each.isConnected) waitingCode.delete(each);
}

// An edited block is coloured again once typing pauses.
let recolour = 0;
const edited = new Set<HTMLElement>();
function onEdit(event: Event): void {
  if (!liveRanges.size) return;
  const focus = document.getSelection()?.focusNode ?? null;
  const element = focus instanceof Element ? focus : (focus?.parentElement ?? null);
  const pre = element?.closest('pre');
  if (!pre || !liveRanges.has(pre as HTMLElement) || !(event.target as Element)?.contains?.(pre)) return;
  edited.add(pre as HTMLElement);
  window.clearTimeout(recolour);
  recolour = window.setTimeout(() => {
    for (const each of edited) if (each.isConnected) colourLive(each);
    edited.clear();
  }, 300);
}

// ── Waiting and arriving ──────────────────────────────────────────────────

// Called for each fragment the renderer makes for the page: formulas are
// typeset now when the typesetter is loaded, or when it arrives.
export function adopt(root: ParentNode): void {
  sweep();
  void showPictures(root);
  for (const host of Array.from(root.querySelectorAll<HTMLElement>('.vlx-math[data-vlx-formula]'))) {
    if (!showFormula(host)) {
      waitingFormulas.add(host);
      void typesetter.request().catch(() => undefined);
    }
  }
  for (const pre of Array.from(root.querySelectorAll<HTMLElement>('pre[data-vlx-wait]')))
    waitingCode.add(pre);
  for (const host of Array.from(root.querySelectorAll<HTMLElement>('.vlx-diagram[data-vlx-diagram]')))
    showDiagram(host);
}

let listening = false;

function arrive(): void {
  for (const host of Array.from(waitingFormulas)) {
    if (showFormula(host)) waitingFormulas.delete(host);
  }
  if (highlighter.ready && supportsHighlights()) {
    for (const pre of Array.from(waitingCode)) {
      waitingCode.delete(pre);
      if (pre.isConnected) colourLive(pre);
    }
    if (!listening) {
      listening = true;
      document.addEventListener('input', onEdit, true);
    }
  }
}

onArrival(arrive);
