// Markdown text to a sanitised HTML fragment: the one road from a document's
// text to markup in the page (Visual surface, paste, print and export).
import { marked } from 'marked';
import DOMPurify from 'dompurify';

// Set once when the code loads; every other option keeps marked's default.
marked.setOptions({ gfm: true, breaks: false });

let linkHookRegistered = false;

function registerLinkHook(): void {
  // Every real link opens outside the application window and carries no
  // opener or referrer, whatever the document wrote.
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName !== 'A') return;
    const href = node.getAttribute('href');
    if (href === null || href === '') return;
    node.setAttribute('target', '_blank');
    node.setAttribute('rel', 'noopener noreferrer');
  });
  linkHookRegistered = true;
}

// The sanitising half of renderMarkdown, for HTML that marked produced.
export function sanitize(html: string): string {
  if (!linkHookRegistered) registerLinkHook();
  return DOMPurify.sanitize(html, {
    ADD_ATTR: ['target'],
    // A document must never restyle the application around it.
    FORBID_TAGS: ['style'],
  });
}

export function renderMarkdown(text: string): string {
  return sanitize(marked.parse(text, { async: false }));
}
