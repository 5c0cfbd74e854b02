// The rendering for print and for an exported page: the same markup as the
// Visual lens, with formulas as MathML (drawn by the engine with no style
// sheet or font of ours), code coloured by spans and diagrams as pictures
// on the light page, once the libraries the text needs are loaded.
import DOMPurify from 'dompurify';
import { escapeHtml, highlighter } from './code';
import { diagrams, drawDiagram, pictureUrl } from './diagram';
import { typeset, typesetter } from './math';

async function loadFor(html: string): Promise<void> {
  const waits: Promise<unknown>[] = [];
  if (html.includes('data-vlx-wait')) waits.push(highlighter.request());
  if (html.includes('data-vlx-formula')) waits.push(typesetter.request());
  if (html.includes('data-vlx-diagram')) waits.push(diagrams.request());
  await Promise.all(waits.map((wait) => wait.catch(() => undefined)));
}

// A diagram's picture in place of its source; one that cannot be drawn
// keeps its source, with the reason under it.
async function drawInto(host: HTMLElement): Promise<void> {
  const drawing = await drawDiagram(host.getAttribute('data-vlx-diagram') ?? '', 'light').catch(
    (error: unknown) => ({ error: error instanceof Error ? error.message : String(error) }),
  );
  if ('error' in drawing) {
    host.insertAdjacentHTML('beforeend', `<p class="vlx-diagram-error">${escapeHtml(drawing.error)}</p>`);
    return;
  }
  const img = document.createElement('img');
  img.alt = drawing.label ? `Diagram: ${drawing.label}` : 'Diagram';
  img.width = drawing.width;
  img.height = drawing.height;
  img.src = pictureUrl(drawing.svg);
  host.replaceChildren(img);
}

async function finish(html: string): Promise<string> {
  const box = document.createElement('template');
  box.innerHTML = html;
  for (const host of Array.from(box.content.querySelectorAll<HTMLElement>('.vlx-math[data-vlx-formula]'))) {
    const result = typeset(
      host.getAttribute('data-vlx-formula') ?? '',
      host.classList.contains('vlx-display'),
      'mathml',
    );
    if ('html' in result) host.innerHTML = DOMPurify.sanitize(result.html);
    else host.setAttribute('title', result.error);
  }
  for (const host of Array.from(box.content.querySelectorAll<HTMLElement>('.vlx-diagram[data-vlx-diagram]')))
    await drawInto(host);
  for (const element of Array.from(box.content.querySelectorAll('[contenteditable]')))
    element.removeAttribute('contenteditable');
  return box.innerHTML;
}

export async function renderStatic(text: string, render: (text: string) => string): Promise<string> {
  const first = render(text);
  if (!/data-vlx-(wait|formula|diagram)/.test(first)) return first;
  await loadFor(first);
  return finish(first.includes('data-vlx-wait') ? render(text) : first);
}

// What an exported page needs besides its own style sheet for these
// elements: code colours on its dark code blocks, aligned columns, quiet
// front matter and footnotes.
export const staticStylesheet =
  '.hljs-keyword,.hljs-built_in,.hljs-type,.hljs-selector-tag,.hljs-name{color:#e0a86a}' +
  '.hljs-string,.hljs-regexp,.hljs-addition{color:#a9c77d}.hljs-comment,.hljs-quote{color:#8f8f8f;font-style:italic}' +
  '.hljs-number,.hljs-literal,.hljs-symbol{color:#d99b9b}.hljs-title,.hljs-function{color:#e8d28c}' +
  '.hljs-attr,.hljs-attribute,.hljs-variable,.hljs-property,.hljs-params{color:#9cc3c9}.hljs-meta{color:#b7a2d6}' +
  'code,pre{font-variant-ligatures:none}th[align=center],td[align=center]{text-align:center}' +
  'th[align=right],td[align=right]{text-align:right}.vlx-frontmatter pre{background:#f5f4f0;color:#555}' +
  '.vlx-footnote{display:flex;gap:8px;font-size:.9em;border-top:1px dashed #ddd;padding-top:6px}' +
  '.vlx-footnote>p{margin:0}.vlx-display{display:block;text-align:center;margin:1em 0}' +
  '.vlx-math[title]{color:#b03a2e}.vlx-diagram{margin:1em 0;text-align:center}' +
  '.vlx-diagram img{max-width:100%;height:auto}.vlx-diagram-error{color:#b03a2e;font-size:.86em;text-align:left;white-space:pre-wrap}';
