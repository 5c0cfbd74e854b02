// Test-only page: the document editor inside a stage, with the real store,
// and the conversions, reachable from Playwright through window.harness.
import { createRef } from 'react';
import { createRoot } from 'react-dom/client';
import { Marked } from 'marked';
import DOMPurify from 'dompurify';
import { DocumentEditor, type DocumentEditorHandle } from '../../ui/editor/DocumentEditor';
import { renderDocument, renderMarkdown, toMarkdown } from '../../ui/editor/markdown/conversions';
import { BlockMap } from '../../ui/editor/blocks/BlockMap';
import { flushPendingWriteBack } from '../../ui/editor/pending';
import { evaluateRenderCases, evaluateRoundTrips, evaluateWriteCases } from '../../ui/editor/markdown/cases';
import { fidelityTrial } from './fidelity';
import { wordEdits } from './word-edit';
import { workspaceStore } from '../../ui/workspace/store';
import { useWorkspace } from '../../ui/workspace/useWorkspace';

const editor = createRef<DocumentEditorHandle>();

// The benchmarks' reference: the two libraries alone, at their defaults plus
// the options the renderer gives them, with nothing of ours between them.
const plainMarked = new Marked({ gfm: true, breaks: false });
const referenceRender = (text: string): string =>
  DOMPurify.sanitize(plainMarked.parse(text, { async: false }), { ADD_ATTR: ['target'] });

function Stage() {
  const activeId = useWorkspace((s) => s.activeId);
  const docTheme = useWorkspace((s) => s.docTheme);
  const view = useWorkspace((s) => s.view);
  return (
    <main className="stage" data-doc={docTheme} style={view === 'raw' ? { overflowY: 'hidden' } : undefined}>
      {activeId ? <DocumentEditor ref={editor} /> : null}
    </main>
  );
}

Object.assign(window, {
  harness: {
    store: workspaceStore,
    editor,
    renderMarkdown,
    renderDocument,
    referenceRender,
    toMarkdown,
    BlockMap,
    flushPendingWriteBack,
    evaluateRenderCases,
    evaluateWriteCases,
    evaluateRoundTrips,
    fidelityTrial,
    wordEdits,
  },
});

createRoot(document.getElementById('app')!).render(<Stage />);
