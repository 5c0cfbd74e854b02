// The Markdown conversions in both directions.
export { renderMarkdown } from './render';
export { toMarkdown, cleanSurface, cleanNodes, surfaceToMarkdown } from './writeback';
