// What the reader does with the rendered extras, through the page's own
// events: a click on a formula or a diagram opens a small source field under
// it; a click on a footnote mark or its back link scrolls to the other end.
import { showFormula } from './upgrade';
import { showDiagram } from './diagram';
import { NOTE_ID, REF_ID } from './notes';

let open: {
  pop: HTMLElement;
  host: HTMLElement;
  surface: HTMLElement;
  done: (apply: boolean) => void;
} | null = null;

// The source with the formula replaced, its delimiters as they were.
export function withFormula(raw: string, old: string, tex: string): string {
  const at = raw.lastIndexOf(old);
  if (at < 0 || old === '') return raw;
  return raw.slice(0, at) + tex + raw.slice(at + old.length);
}

function applyFormula(host: HTMLElement, surface: HTMLElement, value: string): void {
  const display = host.tagName === 'DIV';
  // Inline, the delimiters must touch the formula and a blank line would end
  // the paragraph.
  const tex = display ? value.replace(/^\n+|\n+$/g, '') : value.trim().replace(/\n[ \t]*\n/g, '\n');
  const old = host.getAttribute('data-vlx-formula') ?? '';
  if (tex === old) return;
  if (tex.trim() === '') host.remove();
  else {
    const raw = withFormula(host.getAttribute('data-vlx-raw') ?? '', old, tex);
    host.setAttribute('data-vlx-formula', tex);
    host.setAttribute('data-vlx-raw', raw);
    host.textContent = raw;
    showFormula(host);
  }
  // The editor writes back on input.
  surface.dispatchEvent(new Event('input', { bubbles: true }));
}

// The fence lines as they were around the new source. A block that ran to
// the end of the document without a closing fence keeps running there; a
// source that now holds a line that would close the fence gets longer fences.
export function withDiagram(raw: string, source: string): string {
  const lines = raw.split('\n');
  let open = lines[0];
  const fence = /^ {0,3}(`{3,}|~{3,})/.exec(open)?.[1] ?? '```';
  const char = fence[0];
  const closer = (length: number) => new RegExp(`^ {0,3}\\${char}{${length},}[ \\t]*$`);
  let close =
    lines.length > 1 && closer(fence.length).test(lines[lines.length - 1]) ? lines[lines.length - 1] : null;
  const inner = source.split('\n').filter((line) => closer(fence.length).test(line));
  if (inner.length) {
    const longest = Math.max(...inner.map((line) => line.trim().length));
    const longer = char.repeat(longest + 1);
    open = open.replace(fence, longer);
    close = (close ?? '').replace(/^( {0,3})\S+/, `$1${longer}`) || longer;
  }
  return open + '\n' + source + (close !== null ? '\n' + close : '');
}

function applyDiagram(host: HTMLElement, surface: HTMLElement, value: string): void {
  // Trailing blank lines would end the block early, or belong to the next.
  const source = value.replace(/\s+$/, '');
  const old = host.getAttribute('data-vlx-diagram') ?? '';
  if (source === old) return;
  if (source.trim() === '') host.remove();
  else {
    const raw = withDiagram(host.getAttribute('data-vlx-raw') ?? '```mermaid', source);
    host.setAttribute('data-vlx-diagram', source);
    host.setAttribute('data-vlx-raw', raw);
    const code = host.querySelector('code');
    if (code) code.textContent = source + '\n';
    showDiagram(host);
  }
  surface.dispatchEvent(new Event('input', { bubbles: true }));
}

function closeField(apply: boolean): void {
  const current = open;
  if (!current) return;
  open = null;
  current.done(apply);
}

// A formula's field applies on Enter (a formula is mostly one line); a
// diagram's is lines of source, applied on Ctrl+Enter.
function openField(host: HTMLElement, surface: HTMLElement): void {
  closeField(true);
  const diagram = host.classList.contains('vlx-diagram');
  const pop = document.createElement('div');
  pop.className = 'vlx-source-pop';
  pop.setAttribute('role', 'dialog');
  pop.setAttribute('aria-label', diagram ? 'Diagram source' : 'Formula source');
  const field = document.createElement('textarea');
  field.value = host.getAttribute(diagram ? 'data-vlx-diagram' : 'data-vlx-formula') ?? '';
  field.spellcheck = false;
  field.setAttribute('aria-label', diagram ? 'Diagram source' : 'TeX source');
  if (diagram) field.rows = Math.min(16, Math.max(4, field.value.split('\n').length + 1));
  const hint = document.createElement('small');
  hint.textContent = diagram
    ? 'Ctrl+Enter applies, Esc cancels'
    : 'Enter applies, Shift+Enter starts a line, Esc cancels';
  pop.append(field, hint);
  document.body.append(pop);
  // Under the element, or as low as the window lets the whole field show.
  const box = host.getBoundingClientRect();
  pop.style.left = `${Math.max(8, Math.min(box.left, window.innerWidth - 540))}px`;
  pop.style.top = `${Math.max(8, Math.min(box.bottom + 6, window.innerHeight - pop.offsetHeight - 8))}px`;
  host.classList.add('vlx-editing');
  const done = (apply: boolean) => {
    host.classList.remove('vlx-editing');
    pop.remove();
    if (apply && host.isConnected) (diagram ? applyDiagram : applyFormula)(host, surface, field.value);
    surface.focus({ preventScroll: true });
  };
  open = { pop, host, surface, done };
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeField(false);
    } else if (event.key === 'Enter' && (diagram ? event.ctrlKey || event.metaKey : !event.shiftKey)) {
      event.preventDefault();
      closeField(true);
    }
  });
  field.addEventListener('blur', () => {
    if (open?.pop === pop) closeField(true);
  });
  field.focus();
  field.select();
}

function onClick(event: MouseEvent): void {
  const path = event.composedPath().filter((node): node is HTMLElement => node instanceof HTMLElement);
  const link = path.find((node) => node.tagName === 'A')?.getAttribute('href') ?? '';
  const root = path.find((node) => node.classList.contains('reader') || node.id === 'printRoot');
  if (!root) return;
  if (link.startsWith('#' + NOTE_ID) || link.startsWith('#' + REF_ID)) {
    event.preventDefault();
    const target = root.querySelector(`[id="${CSS.escape(link.slice(1))}"]`);
    target?.scrollIntoView({ block: 'center', behavior: 'smooth' });
    return;
  }
  const formula = path.find((node) => node.classList.contains('vlx-math'));
  if (formula && root.isContentEditable && formula.hasAttribute('data-vlx-formula')) {
    event.preventDefault();
    openField(formula, root);
  }
  const diagram = path.find((node) => node.classList.contains('vlx-diagram'));
  if (diagram && root.isContentEditable && diagram.hasAttribute('data-vlx-diagram')) {
    event.preventDefault();
    openField(diagram, root);
  }
}

if (typeof document !== 'undefined') document.addEventListener('click', onClick);
