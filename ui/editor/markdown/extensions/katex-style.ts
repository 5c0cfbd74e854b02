// KaTeX's style sheet as one constructed sheet (shared by the page and every
// formula's shadow root) and its fonts, woff2 only, added to the page's
// fonts: a face is fetched the first time a formula uses it.
import css from 'katex/dist/katex.min.css?raw';

const fontUrls = import.meta.glob<string>('../../../../node_modules/katex/dist/fonts/*.woff2', {
  query: '?url',
  import: 'default',
  eager: true,
});

const faceRule = /@font-face\{([^}]*)\}/g;

function descriptor(rule: string, name: string): string | undefined {
  return new RegExp(`${name}:([^;}]+)`).exec(rule)?.[1].trim();
}

function addFonts(): void {
  if (typeof FontFace === 'undefined') return;
  const byName = new Map(Object.entries(fontUrls).map(([path, url]) => [path.split('/').pop()!, url]));
  for (const [, rule] of css.matchAll(faceRule)) {
    const family = descriptor(rule, 'font-family');
    const file = /url\(fonts\/([^)]+\.woff2)\)/.exec(rule)?.[1];
    const url = file ? byName.get(file) : undefined;
    if (!family || !url) continue;
    const face = new FontFace(family, `url(${url}) format("woff2")`, {
      style: descriptor(rule, 'font-style') ?? 'normal',
      weight: descriptor(rule, 'font-weight') ?? '400',
      display: 'block',
    });
    document.fonts.add(face);
  }
}

let sheet: CSSStyleSheet | null = null;

// The sheet, made (and the fonts added) the first time it is asked for.
export function katexSheet(): CSSStyleSheet {
  if (sheet) return sheet;
  sheet = new CSSStyleSheet();
  sheet.replaceSync(css.replace(faceRule, ''));
  addFonts();
  return sheet;
}
