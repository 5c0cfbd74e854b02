import type { ReactNode } from 'react';
import { LabLink } from './AboutDialog';

// The questions of the Help dialog's FAQ, in order. The desktop app reads
// and writes files itself and keeps what was open; the web app works through
// the browser's file access, so a few answers depend on which one asks.
export function faqEntries(desktop: boolean): ReadonlyArray<[string, ReactNode]> {
  return [
    ...common.slice(0, 7),
    desktop ? desktopAccess : browserAccess,
    desktop ? desktopReopen : browserReopen,
    ...common.slice(7),
  ];
}

const common: ReadonlyArray<[string, ReactNode]> = [
  [
    'Is my data private? Where are my files stored?',
    <>
      Completely private. Veldrane has no server and no account: your files are read, edited and saved
      entirely on your own computer. Nothing is uploaded, and nothing is tracked. The one thing the app keeps
      of its own is a copy of unsaved work: unsaved work is kept on this computer until you save or discard
      it, so that a crash or a closed window never loses it.
    </>,
  ],
  [
    'Does editing change my original file?',
    <>
      Only when you choose. Edits stay in the app until you <b>Save</b> (which writes back to the file you
      opened) or <b>Save as</b> (which creates a copy). Imported and new documents start as unsaved copies, so
      your source files are untouched until you say so. Files with unsaved edits show a glowing dot in the
      list, and the app warns you before one is closed or the page is left. If the app ends without a word (a
      crash, a power cut), the unsaved edits come back the next time you start it, marked as recovered; close
      one without saving to discard it.
    </>,
  ],
  [
    'Can I open more than one folder at a time?',
    <>
      Yes. Every folder or set of files you open becomes its own section in the side panel. Collapse a section
      from its header, refresh a folder to pick up changes on disk, or close it with the ✕, which only clears
      it from the list.
    </>,
  ],
  [
    'I added files to a folder on disk — how do I see them?',
    <>
      Hover the folder's section header and click the <b>refresh</b> (↻) icon. Veldrane re-scans that folder
      for new, changed or removed files, and keeps any unsaved edits you have open.
    </>,
  ],
  [
    'Why did my Markdown formatting change after editing in Visual?',
    <>
      Editing the rendered Visual view converts it back to Markdown, which can normalise list markers or
      spacing. The content stays the same; only the source style shifts. For exact control, edit in the{' '}
      <b>Raw</b> lens.
    </>,
  ],
  [
    'What can I open and import?',
    <>
      <code>.md</code>, <code>.markdown</code>, <code>.mdx</code> and <code>.txt</code> files open directly.{' '}
      <b>Import &amp; convert</b> also turns .docx (Word) and .html files into Markdown. Complex Word features
      (merged-cell tables, footnotes, embedded images) may simplify in conversion.
    </>,
  ],
  [
    'Can I change the look of the document?',
    <>
      Yes. The page theme toggle (sun / moon) switches the document area between a light paper view and a dark
      view, and the colour control in the toolbar tints selected text. Both only affect how the document looks
      while you edit; the page theme is separate from how an exported file looks.
    </>,
  ],
  [
    'Is it really free?',
    <>
      Yes. Veldrane is free to use, and is one of the tools from <LabLink />.
    </>,
  ],
  [
    'Can I support the project or give credit?',
    <>
      There is no obligation, but credit is appreciated: a mention or a link back to <LabLink /> helps other
      people find it, and sharing it with someone who would find it handy means a lot.
    </>,
  ],
];

const browserAccess: [string, ReactNode] = [
  'Why does it need Chrome or Edge? Does it work on mobile?',
  <>
    Opening folders and saving back to disk rely on a browser capability currently found in desktop Chrome and
    Edge. Other browsers can still open and read single files. Phones and tablets get a simplified single-file
    reader, since mobile browsers cannot browse folders or write files.
  </>,
];

const desktopAccess: [string, ReactNode] = [
  'Does it need a browser?',
  <>
    No. The desktop app opens folders and files and saves them back itself, through your system's own file
    dialogs; it only ever reaches the files and folders you open with it. The same app also runs in desktop
    Chrome and Edge as a web app.
  </>,
];

const browserReopen: [string, ReactNode] = [
  'Can I reopen my last folder automatically?',
  <>
    Yes. Veldrane remembers the folder you last worked in and reopens it when you return, if it still has
    permission; otherwise a quick prompt asks you to grant access again.
  </>,
];

const desktopReopen: [string, ReactNode] = [
  'Can I reopen my last folder automatically?',
  <>
    Yes. The app reopens the folders and files you had open, and the document you were on, when you start it
    again; anything that has been moved or deleted since is skipped with a notice. You can also start it with
    files or folders, for example with <b>Open With</b> in your file manager.
  </>,
];
