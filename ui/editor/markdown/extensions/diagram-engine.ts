// The diagram renderer, in a chunk of its own that only a document with a
// diagram fetches: mermaid at its strict security level, labels as SVG text
// where the diagram type allows it, and its SVG sanitised before anything of
// ours holds it. The result is a standalone SVG document, shown as a picture
// (an <img>), where nothing it holds can run, load or style the page.
import mermaid, { type MermaidConfig } from 'mermaid';
import DOMPurify from 'dompurify';

export type PageTheme = 'dark' | 'light';

// The limits mermaid checks itself; the caller checks the source's size
// before the diagram gets here (diagram.ts).
export const MAX_DIAGRAM_TEXT = 20_000;
const MAX_EDGES = 200;

// Colours in the page theme's palette; mermaid's base theme derives the
// rest from them.
const palettes: Record<PageTheme, Record<string, string | boolean>> = {
  dark: {
    darkMode: true,
    background: '#0e0b07',
    primaryColor: '#2a2117',
    primaryTextColor: '#f0e9dc',
    primaryBorderColor: '#b8893a',
    secondaryColor: '#1d2a2c',
    tertiaryColor: '#17120c',
    lineColor: '#cfc3ac',
    textColor: '#cfc3ac',
  },
  light: {
    darkMode: false,
    background: '#f4eee1',
    primaryColor: '#efe2c4',
    primaryTextColor: '#1b140d',
    primaryBorderColor: '#b0863a',
    secondaryColor: '#dde8e2',
    tertiaryColor: '#f8f2e6',
    lineColor: '#5b4d39',
    textColor: '#352b20',
  },
};

// A face that the page measures and the picture draws alike: a picture
// cannot use the page's web fonts, so labels are laid out in a system face.
const FONT = 'ui-sans-serif, "DejaVu Sans", "Liberation Sans", Arial, sans-serif';

function config(theme: PageTheme): MermaidConfig {
  return {
    startOnLoad: false,
    securityLevel: 'strict',
    htmlLabels: false,
    // Errors come back to the caller; mermaid draws no error picture of its own.
    suppressErrorRendering: true,
    maxTextSize: MAX_DIAGRAM_TEXT,
    maxEdges: MAX_EDGES,
    // The layered layout is the one that stays quick on large graphs.
    layout: 'dagre',
    logLevel: 'fatal',
    deterministicIds: true,
    theme: 'base',
    fontFamily: FONT,
    themeVariables: { ...palettes[theme], fontFamily: FONT },
    // What a document's own directives may not change: the security level
    // and limits (mermaid's own list), labels as text, the style sheet and
    // the face the labels are measured in.
    secure: [
      'secure',
      'securityLevel',
      'startOnLoad',
      'maxTextSize',
      'suppressErrorRendering',
      'maxEdges',
      'htmlLabels',
      'themeCSS',
      'fontFamily',
      'altFontFamily',
      'dompurifyConfig',
      'layout',
    ],
  };
}

export interface Picture {
  // A standalone SVG document.
  svg: string;
  width: number;
  height: number;
  // What the diagram says of itself (its accessible title), or its type.
  label: string;
}

export type Drawing = Picture | { error: string };

let configured: PageTheme | null = null;
let serial = 0;

// Mermaid keeps one configuration and one diagram in progress at a time.
let queue: Promise<unknown> = Promise.resolve();

export function draw(source: string, theme: PageTheme): Promise<Drawing> {
  const next = queue.then(() => drawNow(source, theme));
  queue = next.catch(() => undefined);
  return next;
}

async function drawNow(source: string, theme: PageTheme): Promise<Drawing> {
  if (configured !== theme) {
    mermaid.initialize(config(theme));
    configured = theme;
  }
  const id = `vlx-diagram-${++serial}`;
  try {
    const { svg } = await mermaid.render(id, source);
    return picture(svg, id);
  } catch (error) {
    return { error: messageOf(error) };
  } finally {
    // Mermaid lays a diagram out in scratch elements of the page; a failed
    // render can leave them behind.
    for (const scratch of [document.getElementById('d' + id), document.getElementById(id)]) scratch?.remove();
  }
}

function messageOf(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  // Parser messages carry the line, a pointer row and the expected tokens.
  return text.trim().split('\n').slice(0, 4).join('\n').slice(0, 600) || 'The diagram could not be drawn.';
}

// A sanitiser of its own: the document sanitiser's hooks are not for SVG.
let purifier: ReturnType<typeof DOMPurify> | null = null;

function purify(markup: string): DocumentFragment {
  if (!purifier) {
    purifier = DOMPurify(window);
    // A reference may only point inside the drawing (a marker, a symbol).
    purifier.addHook('uponSanitizeAttribute', (_node, data) => {
      if ((data.attrName === 'href' || data.attrName === 'xlink:href') && !data.attrValue.startsWith('#'))
        data.keepAttr = false;
    });
  }
  return (
    purifier.sanitize(markup, {
      USE_PROFILES: { svg: true, svgFilters: true, html: true },
      // Labels that a diagram type still writes as HTML.
      ADD_TAGS: ['foreignObject'],
      // A link in a picture leads nowhere; what a link holds stays.
      FORBID_TAGS: ['script', 'style', 'iframe', 'object', 'embed', 'image', 'animate', 'set', 'a', 'form'],
      FORBID_ATTR: ['src'],
      RETURN_DOM_FRAGMENT: true,
    }) ?? document.createDocumentFragment()
  );
}

function picture(markup: string, id: string): Drawing {
  // The drawing's style sheet is mermaid's own rules for its classes. The
  // sanitiser does not keep style elements; the rules are put back as text,
  // where a picture can only colour itself by them.
  const sheets = Array.from(
    new DOMParser().parseFromString(markup, 'text/html').querySelectorAll('svg style'),
    (style) => style.textContent ?? '',
  );
  const fragment = purify(markup);
  const svg = fragment.firstElementChild;
  if (!svg || svg.tagName.toLowerCase() !== 'svg') return { error: 'The diagram drew nothing.' };
  // Its rules are scoped by the drawing's id, which the sanitiser may take
  // for a name of the page's and drop.
  svg.setAttribute('id', id);
  if (sheets.length) {
    const style = document.createElementNS('http://www.w3.org/2000/svg', 'style');
    style.textContent = sheets.join('\n');
    svg.prepend(style);
  }
  // The picture's size is its drawing's size; the page scales it down to fit.
  const box = (svg.getAttribute('viewBox') ?? '').split(/[\s,]+/).map(Number);
  const width = Math.ceil(box[2] > 0 ? box[2] : 300);
  const height = Math.ceil(box[3] > 0 ? box[3] : 150);
  svg.setAttribute('width', String(width));
  svg.setAttribute('height', String(height));
  svg.removeAttribute('style');
  const label =
    svg.querySelector(':scope > title')?.textContent?.trim() ||
    (svg.getAttribute('aria-roledescription') ?? '').replace(/-v\d+$/, '').trim();
  return { svg: new XMLSerializer().serializeToString(svg), width, height, label };
}
