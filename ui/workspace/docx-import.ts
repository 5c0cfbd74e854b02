// Word documents into Markdown. The Word converter gives HTML; its tables
// are taken out before the HTML becomes Markdown and put back as GFM tables
// where a GFM table can hold them (one header row, no merged cells, one line
// of text in each cell), else as the table's HTML, one block on one line, so
// nothing of a table is lost.

type DocxConverter = { convertToHtml(input: { arrayBuffer: ArrayBuffer }): Promise<{ value: string }> };
let docxConverter: Promise<DocxConverter> | null = null;

// Loaded at the first .docx import only, and kept; a failed load is tried
// again next time rather than remembered.
function loadDocxConverter(): Promise<DocxConverter> {
  docxConverter ??= import('mammoth').then((m) => (m.default ?? m) as DocxConverter);
  docxConverter.catch(() => {
    docxConverter = null;
  });
  return docxConverter;
}

type ToMarkdown = (html: string) => string;

// A saved Markdown file ends with one line break.
export function endWithNewline(text: string): string {
  const trimmed = text.replace(/\s+$/, '');
  return trimmed ? trimmed + '\n' : '';
}

const escapeCell = (text: string) => text.replace(/\|/g, '\\|');

// The GFM table for a simple table, or null when GFM cannot hold it.
export function gfmTable(table: HTMLTableElement, toMarkdown: ToMarkdown): string | null {
  const rows = Array.from(table.rows);
  const head = table.tHead?.rows.length ?? 0;
  if (head !== 1 || rows.length < 1 || rows[0].parentElement !== table.tHead) return null;
  const width = rows[0].cells.length;
  const lines: string[] = [];
  for (const row of rows) {
    if (row.cells.length !== width) return null;
    const cells: string[] = [];
    for (const cell of Array.from(row.cells)) {
      if (cell.colSpan > 1 || cell.rowSpan > 1) return null;
      if (cell.querySelector('table, ul, ol, pre, blockquote, h1, h2, h3, h4, h5, h6')) return null;
      if (cell.querySelectorAll('p').length > 1) return null;
      const text = toMarkdown(cell.innerHTML).trim();
      if (text.includes('\n')) return null;
      cells.push(escapeCell(text));
    }
    lines.push(`| ${cells.join(' | ')} |`);
  }
  lines.splice(1, 0, `| ${Array.from({ length: width }, () => '---').join(' | ')} |`);
  return lines.join('\n');
}

// The table's HTML as one HTML block: no blank line may fall inside it.
function htmlBlock(table: HTMLTableElement): string {
  return table.outerHTML.replace(/\s*\n\s*/g, ' ');
}

export function htmlWithTablesToMarkdown(html: string, toMarkdown: ToMarkdown): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const tables: string[] = [];
  // A word no document holds, to find each table's place again.
  const mark = `veldranetable${Math.random().toString(36).slice(2, 10)}n`;
  for (const table of Array.from(doc.body.querySelectorAll('table'))) {
    if (table.parentElement?.closest('table')) continue;
    const place = doc.createElement('p');
    place.textContent = `${mark}${tables.length}`;
    tables.push(gfmTable(table, toMarkdown) ?? htmlBlock(table));
    table.replaceWith(place);
  }
  const text = toMarkdown(doc.body.innerHTML).replace(
    new RegExp(`^${mark}(\\d+)$`, 'gm'),
    (_, i: string) => tables[Number(i)],
  );
  return endWithNewline(text);
}

export async function docxToMarkdown(file: Blob, toMarkdown: ToMarkdown): Promise<string> {
  const converter = await loadDocxConverter();
  const { value } = await converter.convertToHtml({ arrayBuffer: await file.arrayBuffer() });
  return htmlWithTablesToMarkdown(value, toMarkdown);
}
