import type { ReactNode } from 'react';
import { CloseIcon } from './icons';
import { backdropPress, useEscape } from './dismiss';
import { faqEntries } from './faq';
import { isDesktopHost } from '../workspace/host';
import { formatCommands, keyHint } from '../editor/commands/formatCommands';

const { bold, italic } = formatCommands;

interface HelpDialogProps {
  open: boolean;
  onClose: () => void;
}

const shortcuts: ReadonlyArray<[string, string]> = [
  ['Open file', '⌘O'],
  ['New document', '⌘N'],
  ['Open folder', '⌘⇧O'],
  ['Save to disk', '⌘S'],
  ['Find in document', '⌘F'],
  ['Find and replace', '⌘H'],
  ['Search the open folders', '⌘⇧F'],
  ['Outline of the document', '⌘⇧H'],
  [`${bold.label} / ${italic.label}`, `${keyHint(bold.key)} · ${keyHint(italic.key)}`],
  ['Switch lens', 'Tab'],
  ['Indent / outdent a list item', 'Tab · ⇧Tab'],
  ['Next / previous file', 'J · K'],
];

function Step({ badge, lead, children }: { badge: string; lead: string; children: ReactNode }) {
  return (
    <div className="help-step">
      <span className="hs-n">{badge}</span>
      <p>
        <b>{lead}</b> {children}
      </p>
    </div>
  );
}

export function HelpDialog({ open, onClose }: HelpDialogProps) {
  useEscape(open, onClose);
  if (!open) return null;
  return (
    <div className="help-scrim" onMouseDown={backdropPress(onClose)}>
      <div className="help-card" role="dialog" aria-modal="true" aria-label="Help and FAQ">
        <div className="help-head">
          <div>
            <div className="help-title">Help &amp; FAQ</div>
            <div className="help-sub">How the app works, and answers to common questions</div>
          </div>
          <button type="button" className="about-x" aria-label="Close" onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        <div className="help-body">
          <section className="help-sec">
            <h3>What is Veldrane?</h3>
            <p>
              A local-first Markdown reader and editor. It opens your <code>.md</code> files in two lenses: a
              rendered <b>Visual</b> view and the <b>Raw</b> source. You can edit in either, organize several
              folders side by side, and export when you're done. Everything happens on your device, and
              nothing is ever uploaded.
            </p>
          </section>
          <section className="help-sec">
            <h3>Getting started</h3>
            <Step badge="1" lead="Add a document.">
              Use <b>Add document</b> in the side panel to open a single file, start a blank draft, open a
              whole folder, or import &amp; convert another format. You can also drag files straight onto the
              window.
            </Step>
            <Step badge="2" lead="Pick your lens.">
              Use the <b>Visual / Raw</b> switch (top right) to flip between the rendered page and the
              Markdown source. Both stay in sync.
            </Step>
            <Step badge="3" lead="Edit and format.">
              Type directly in either lens. The toolbar covers headings, normal text, bold, italic, inline
              code, text colour, lists, quotes, dividers, links, and images. In Visual, Markdown you type
              becomes formatting as you go: <code># </code> starts a heading, <code>- </code> a list,{' '}
              <code>**bold**</code> turns bold. Undo right after keeps the characters as typed.
            </Step>
            <Step badge="4" lead="Save or export.">
              Open the <b>Actions</b> menu in the toolbar to save to disk, save a copy, export to PDF or HTML,
              or copy the source.
            </Step>
          </section>
          <section className="help-sec">
            <h3>The two lenses</h3>
            <p>
              <b>Visual</b> renders your Markdown as a styled, editable page, the way your document will look.{' '}
              <b>Raw</b> shows the exact Markdown source in a monospace editor. Edits in one lens flow into
              the other, so you can write however you prefer and switch any time.
            </p>
            <p>
              The <b>page theme</b> toggle (sun / moon in the toolbar) switches the document area between a
              light “paper” view and a dark view. It changes only the document, not the app, and it's separate
              from how your file looks once exported.
            </p>
          </section>
          <section className="help-sec">
            <h3>Organizing your files</h3>
            <p>
              Each folder or set of files you open becomes its own <b>section</b> in the side panel, so you
              can keep several open at once and switch freely between them.
            </p>
            <Step badge="▾" lead="Collapse a section">
              by clicking its header, to tuck a folder's files out of the way.
            </Step>
            <Step badge="↻" lead="Refresh a folder">
              (hover its header) to re-scan the folder on disk for files you've added, changed, or removed.
              Any unsaved edits you have open are kept.
            </Step>
            <Step badge="✕" lead="Close a folder or file">
              with its ✕. This only removes it from the list — it never deletes anything from your disk.
            </Step>
            <p className="help-fine">
              Use the <b>filter box</b> to narrow the list by name, and <kbd>⌘F</kbd> to find text inside the
              open document (<kbd>⌘H</kbd> to replace it).
            </p>
          </section>
          <section className="help-sec">
            <h3>Keyboard shortcuts</h3>
            <div className="help-keys">
              {shortcuts.map(([label, keys]) => (
                <div key={label}>
                  <span>{label}</span>
                  <kbd>{keys}</kbd>
                </div>
              ))}
            </div>
            <p className="help-fine">
              On Windows, use <kbd>Ctrl</kbd> in place of <kbd>⌘</kbd>.
            </p>
          </section>
          <section className="help-sec">
            <h3>Frequently asked questions</h3>
            {faqEntries(isDesktopHost()).map(([question, answer]) => (
              <details className="faq" key={question}>
                <summary>{question}</summary>
                <p>{answer}</p>
              </details>
            ))}
          </section>
        </div>
      </div>
    </div>
  );
}
