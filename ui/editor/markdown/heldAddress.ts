// A picture whose address has no scheme of its own would be fetched from
// wherever the application is served (a file name told to that server, and
// a miss): the address waits in an attribute of ours instead, the picture is
// shown from the document's folder (pictures.ts), and the write-back and the
// exported page give the address back (`withAddresses`). A document's own
// use of that attribute is dropped, so it cannot pose as one of ours.
export const HELD_ADDRESS = 'data-vlx-src';
const hasScheme = /^[a-z][a-z0-9+.-]*:/i;

export function holdAddress(img: Element): void {
  img.removeAttribute(HELD_ADDRESS);
  const src = img.getAttribute('src');
  if (src === null || hasScheme.test(src.trim())) return;
  img.removeAttribute('src');
  img.setAttribute(HELD_ADDRESS, src);
}

// HTML with every held picture address back in its `src`. Parsed in a
// template, whose pictures load nothing.
export function withAddresses(html: string): string {
  if (!html.includes(HELD_ADDRESS)) return html;
  const box = document.createElement('template');
  box.innerHTML = html;
  restoreAddresses(box.content);
  return box.innerHTML;
}

export function restoreAddresses(root: ParentNode): void {
  for (const img of Array.from(root.querySelectorAll(`img[${HELD_ADDRESS}]`))) {
    img.setAttribute('src', img.getAttribute(HELD_ADDRESS) ?? '');
    img.removeAttribute(HELD_ADDRESS);
  }
}
