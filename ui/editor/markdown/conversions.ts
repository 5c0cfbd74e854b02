// The Markdown conversions in both directions.
import { renderMarkdown } from './render';
import { renderStatic } from './extensions/static';
import { withAddresses } from './heldAddress';

export { renderMarkdown } from './render';
export { staticStylesheet } from './extensions/static';
export { showPictures } from './extensions/pictures';
export { toMarkdown, cleanSurface, cleanNodes, surfaceToMarkdown } from './writeback';

// The rendering for print and export: formulas typeset and code coloured,
// the libraries loaded first when the text needs them.
export function renderDocument(text: string): Promise<string> {
  return renderStatic(text, renderMarkdown);
}

// The same as a page of its own, beside the document: pictures by the
// addresses the document gives them.
export async function renderPage(text: string): Promise<string> {
  return withAddresses(await renderDocument(text));
}
