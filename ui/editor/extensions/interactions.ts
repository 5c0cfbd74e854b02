// What the reader does with the rendered extras, through the page's own
// events: a click on a formula opens a small source field under it; a
// click on a footnote mark or its back link scrolls to the other end.
import { showFormula } from './upgrade';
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

function closeField(apply: boolean): void {
  const current = open;
  if (!current) return;
  open = null;
  current.done(apply);
}

function openField(host: HTMLElement, surface: HTMLElement): void {
  closeField(true);
  const pop = document.createElement('div');
  pop.className = 'vlx-source-pop';
  pop.setAttribute('role', 'dialog');
  pop.setAttribute('aria-label', 'Formula source');
  const field = document.createElement('textarea');
  field.value = host.getAttribute('data-vlx-formula') ?? '';
  field.spellcheck = false;
  field.setAttribute('aria-label', 'TeX source');
  const hint = document.createElement('small');
  hint.textContent = 'Enter applies, Shift+Enter starts a line, Esc cancels';
  pop.append(field, hint);
  const box = host.getBoundingClientRect();
  pop.style.left = `${Math.max(8, Math.min(box.left, window.innerWidth - 540))}px`;
  pop.style.top = `${Math.min(box.bottom + 6, window.innerHeight - 140)}px`;
  document.body.append(pop);
  host.classList.add('vlx-editing');
  const done = (apply: boolean) => {
    host.classList.remove('vlx-editing');
    pop.remove();
    if (apply && host.isConnected) applyFormula(host, surface, field.value);
    surface.focus({ preventScroll: true });
  };
  open = { pop, host, surface, done };
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeField(false);
    } else if (event.key === 'Enter' && !event.shiftKey) {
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
}

if (typeof document !== 'undefined') document.addEventListener('click', onClick);
