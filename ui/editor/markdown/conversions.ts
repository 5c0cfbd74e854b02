// The Markdown conversions in both directions.
import { renderMarkdown } from './render';
import { renderStatic } from './extensions/static';

export { renderMarkdown } from './render';
export { staticStylesheet } from './extensions/static';
export { toMarkdown, cleanSurface, cleanNodes, surfaceToMarkdown } from './writeback';

// The rendering for print and export: formulas typeset and code coloured,
// the libraries loaded first when the text needs them.
export function renderDocument(text: string): Promise<string> {
  return renderStatic(text, renderMarkdown);
}
