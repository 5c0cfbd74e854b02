// Word edits in the page: load a document into a Visual surface, then, one
// after another, type a word after a word, delete a word, or make a word bold
// in a paragraph, a list item, a table cell and a quote, with the browser's
// own editing, writing back after each. Each write-back may change the source
// only at that word: the typed word appears right after it, the deleted word
// and its space go, the bold word gains its markers, and nothing else moves.
import { BlockMap } from '../../ui/editor/blocks/BlockMap';
import { caret as select, random } from './fidelity';

export type Where = 'paragraph' | 'item' | 'cell' | 'quote';
export type WordEdit = 'type' | 'delete' | 'bold';

export interface WordFault {
  where: Where;
  edit: WordEdit;
  word: string;
  why: string;
  // The changed stretch of the source, before and after, with some context.
  was: string;
  now: string;
}

export interface WordRun {
  tried: number;
  faults: WordFault[];
}

export const TYPED = ' zqxw';

const selectors: Record<Where, string> = {
  paragraph: ':scope > p, :scope > .sheet > p',
  item: 'li',
  cell: 'td',
  quote: 'blockquote > p',
};

// Text an edit may land in: plain text directly inside the element (or the
// paragraph of an item), not in code, links, atoms or nested blocks.
function textsOf(element: Element): Text[] {
  const out: Text[] = [];
  const direct = [element, ...Array.from(element.children).filter((c) => c.nodeName === 'P')];
  for (const holder of direct)
    for (const node of Array.from(holder.childNodes))
      if (
        node.nodeType === Node.TEXT_NODE &&
        /(^|[^A-Za-z])[A-Za-z]{4,}(?![A-Za-z])/.test(node.nodeValue ?? '')
      )
        out.push(node as Text);
  return out;
}

function commonEnds(a: string, b: string): [number, number] {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let end = 0;
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end])
    end++;
  return [start, end];
}

// Why `now` is not `was` with exactly the one edit at `word`, or null.
export function wordEditFault(was: string, now: string, word: string, edit: WordEdit): string | null {
  if (edit === 'type') {
    for (let at = was.indexOf(word); at >= 0; at = was.indexOf(word, at + 1)) {
      const end = at + word.length;
      if (now === was.slice(0, end) + TYPED + was.slice(end)) return null;
    }
    return 'the typed word is not the only change, right after its word';
  }
  if (edit === 'bold') {
    for (let at = was.indexOf(word); at >= 0; at = was.indexOf(word, at + 1)) {
      const end = at + word.length;
      for (const [open, close] of [
        ['**', '**'],
        ['<strong>', '</strong>'],
        ['<b>', '</b>'],
      ])
        if (now === was.slice(0, at) + open + word + close + was.slice(end)) return null;
    }
    return 'the bold word did not just gain its markers';
  }
  // The engine may take a neighbouring space with the word, or leave one.
  const removed = was.length - now.length;
  for (let at = was.indexOf(word); at >= 0; at = was.indexOf(word, at + 1)) {
    for (let from = at; from >= at - 2 && from >= 0; from--) {
      const gone = was.slice(from, from + removed);
      if (
        gone.trim() === word &&
        !gone.includes('\n') &&
        now === was.slice(0, from) + was.slice(from + removed)
      )
        return null;
    }
  }
  return 'more went than the word and the spaces beside it';
}

// Blocks the document wrote as HTML are edited as HTML and are no part of
// this trial: the source of the top-level block holding the element starts
// with a tag.
function inHtmlBlock(map: BlockMap, surface: HTMLElement, element: Element, text: string): boolean {
  let top: Node = element;
  while (
    top.parentNode &&
    top.parentNode !== surface &&
    !(top.parentNode as Element).classList?.contains('sheet')
  )
    top = top.parentNode;
  const span = map.sourceSpan(top);
  return span === null || /^\s*</.test(text.slice(span[0], span[1]));
}

export function wordEdits(text: string, seed: number): WordRun {
  let surface = document.getElementById('word-edits') as HTMLElement | null;
  if (!surface) {
    surface = document.createElement('div');
    surface.id = 'word-edits';
    surface.contentEditable = 'true';
    document.body.appendChild(surface);
  }
  const map = new BlockMap(surface);
  map.load(text);
  map.watch();
  surface.focus();
  const next = random(seed);
  const faults: WordFault[] = [];
  let tried = 0;
  let was = text;
  for (const where of Object.keys(selectors) as Where[]) {
    for (const edit of ['type', 'delete', 'bold'] as WordEdit[]) {
      const places = Array.from(surface.querySelectorAll(selectors[where]))
        .filter((element) => !inHtmlBlock(map, surface, element, was))
        .flatMap((element) => textsOf(element))
        .flatMap((node) =>
          Array.from((node.nodeValue ?? '').matchAll(/(?<=^|[^A-Za-z])[A-Za-z]{4,}(?![A-Za-z])/g))
            .filter((m) => edit !== 'delete' || (m.index > 0 && node.nodeValue![m.index - 1] === ' '))
            .map((m) => ({ node, at: m.index, word: m[0] })),
        );
      if (!places.length) continue;
      const { node, at, word } = places[Math.floor(next() * places.length)];
      if (edit === 'type') {
        select(node, at + word.length, at + word.length);
        document.execCommand('insertText', false, TYPED);
      } else if (edit === 'delete') {
        select(node, at - 1, at + word.length);
        document.execCommand('delete');
      } else {
        select(node, at, at + word.length);
        document.execCommand('bold');
      }
      const now = map.writeBack();
      tried++;
      const why = wordEditFault(was, now, word, edit);
      if (why) {
        const [start, end] = commonEnds(was, now);
        const from = Math.max(0, start - 80);
        faults.push({
          where,
          edit,
          word,
          why,
          was: was.slice(from, Math.max(start, was.length - end) + 80),
          now: now.slice(from, Math.max(start, now.length - end) + 80),
        });
      }
      was = now;
    }
  }
  map.stop();
  surface.replaceChildren();
  return { tried, faults };
}
