// Searching the document: every non-overlapping occurrence, letter case
// ignored, in the Raw text or in the joined text of the Visual surface.
export interface TextMap {
  nodes: Text[];
  starts: number[];
  text: string;
}

export function findAll(text: string, query: string): number[] {
  const haystack = text.toLowerCase();
  const needle = query.toLowerCase();
  const hits: number[] = [];
  if (!needle) return hits;
  for (
    let at = haystack.indexOf(needle);
    at !== -1;
    at = haystack.indexOf(needle, at + Math.max(1, needle.length))
  ) {
    hits.push(at);
  }
  return hits;
}

const blockContainers = new Set([
  'UL',
  'OL',
  'LI',
  'BLOCKQUOTE',
  'TABLE',
  'THEAD',
  'TBODY',
  'TFOOT',
  'TR',
  'DETAILS',
]);

// The line breaks the renderer leaves between blocks are no text the reader
// sees: without them the end of one paragraph joins the start of the next.
function isLayoutBreak(node: Node, root: HTMLElement): boolean {
  const value = node.nodeValue ?? '';
  if (value.trim() !== '' || !value.includes('\n')) return false;
  const parent = node.parentNode;
  return parent === root || (parent !== null && blockContainers.has(parent.nodeName));
}

export function buildTextMap(root: HTMLElement): TextMap {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (isLayoutBreak(node, root) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  const nodes: Text[] = [];
  const starts: number[] = [];
  const parts: string[] = [];
  let offset = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    nodes.push(node as Text);
    starts.push(offset);
    parts.push(node.nodeValue ?? '');
    offset += (node.nodeValue ?? '').length;
  }
  return { nodes, starts, text: parts.join('') };
}

// The text node and the offset in it of a position in the joined text.
export function locate(map: TextMap, offset: number): [Text, number] | null {
  if (!map.nodes.length) return null;
  let low = 0;
  let high = map.starts.length - 1;
  let found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (map.starts[mid] <= offset) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  if (found === -1) return [map.nodes[0], 0];
  const node = map.nodes[found];
  return [node, Math.min(offset - map.starts[found], node.length)];
}
