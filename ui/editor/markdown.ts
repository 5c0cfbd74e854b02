// The Markdown conversions in both directions.
export { renderMarkdown } from './render';
export { toMarkdown, cleanSurface, surfaceToMarkdown } from './writeback';
