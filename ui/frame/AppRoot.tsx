import {
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type MouseEvent,
  type RefObject,
} from 'react';
import { startOutsideWatch } from '../workspace/outside-watch';
import { workspaceStore } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';
import { AboutDialog } from './AboutDialog';
import { ConfirmDialog } from './ConfirmDialog';
import { DropOverlay } from './DropOverlay';
import type { EditorCommands } from './editorHandle';
import { HelpDialog } from './HelpDialog';
import { ChevronLeftIcon } from './icons';
import { useEditorParts } from './lazyEditor';
import { MobileNotice } from './MobileNotice';
import {
  importFiles,
  listenForCloseRequests,
  openDropped,
  openFiles,
  openFolder,
  openPickedFiles,
  openPickedFolder,
  restoreAtStart,
  saveActive,
} from './operations';
import { handleGlobalKey, takeEarlyKeys } from './shortcuts';
import { SidePanel } from './SidePanel';
import { ToastNotice } from './ToastNotice';
import { TooltipLayer } from './TooltipLayer';
import { TopBar } from './TopBar';
import { OutlinePanel } from './OutlinePanel';
import { OutsideBar } from './OutsideBar';
import { SearchPanel, type SearchPanelProps } from './SearchPanel';
import { WelcomeScreen } from './WelcomeScreen';

const store = () => workspaceStore.getState();

// Hands the chosen files of a hidden input over, then empties the input so
// choosing the same file again fires another change.
function takeFiles(run: (files: File[]) => unknown) {
  return (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const files = Array.from(input.files ?? []);
    input.value = '';
    void run(files);
  };
}

function clickInput(ref: RefObject<HTMLInputElement | null>) {
  ref.current?.click();
}

export function AppRoot() {
  const railCollapsed = useWorkspace((s) => s.railCollapsed);
  const activeId = useWorkspace((s) => s.activeId);
  const view = useWorkspace((s) => s.view);
  const docTheme = useWorkspace((s) => s.docTheme);

  const [dragging, setDragging] = useState(false);
  const [mobileNotice, setMobileNotice] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);

  const editorRef = useRef<EditorCommands | null>(null);

  // A search result: its document, opened, at the match (the editor mounts
  // first when no document was open).
  const revealMatch = useCallback<SearchPanelProps['onReveal']>((id, query, options, hit) => {
    store().openDoc(id);
    let frames = 0;
    const attempt = () => {
      const editor = editorRef.current;
      if (editor) editor.reveal(query, options, { offset: hit.offset, nth: hit.nth });
      else if (frames++ < 300) requestAnimationFrame(attempt);
    };
    attempt();
  }, []);
  const filesInput = useRef<HTMLInputElement>(null);
  const folderInput = useRef<HTMLInputElement>(null);
  const importInput = useRef<HTMLInputElement>(null);
  const started = useRef(false);

  // A picker that does not exist here, or failed other than by the user
  // cancelling it, falls back to the hidden input.
  const onOpenFile = useCallback(() => {
    void openFiles().then((handled) => handled || clickInput(filesInput));
  }, []);
  const onOpenFolder = useCallback(() => {
    void openFolder().then((handled) => handled || clickInput(folderInput));
  }, []);
  const onNewDoc = useCallback(() => store().newDoc(), []);
  const onImport = useCallback(() => clickInput(importInput), []);
  const onAbout = useCallback(() => setAboutOpen(true), []);
  const closeAbout = useCallback(() => setAboutOpen(false), []);
  const openHelp = useCallback(() => setHelpOpen(true), []);
  const closeHelp = useCallback(() => setHelpOpen(false), []);

  // Start-up: preferences first, then the narrow-window rule, then the
  // background restore of the last browser folder. Run before the first
  // paint, so a narrow window never flashes the open panel.
  useLayoutEffect(() => {
    if (started.current) return;
    started.current = true;
    store().hydratePrefs();
    if (window.matchMedia('(max-width:720px)').matches) {
      // Not persisted: a later start in a wide window follows the preference.
      workspaceStore.setState({ railCollapsed: true });
      setMobileNotice(true);
    }
    void restoreAtStart();
    startOutsideWatch();
  }, []);

  // The window listeners are attached in the same commit that first shows
  // the frame, so a key pressed or a file dropped right after it appears is
  // never lost.

  // Leaving the page with unsaved work brings up the browser's own question.
  useLayoutEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!store().files.some((f) => f.dirty)) return;
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    const stopListening = listenForCloseRequests();
    return () => {
      window.removeEventListener('beforeunload', onBeforeUnload);
      stopListening();
    };
  }, []);

  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) =>
      handleGlobalKey(event, {
        openFile: onOpenFile,
        openFolder: onOpenFolder,
        save: () => void saveActive(),
        editor: () => editorRef.current,
      });
    window.addEventListener('keydown', onKey);
    for (const event of takeEarlyKeys()) onKey(event);
    return () => window.removeEventListener('keydown', onKey);
  }, [onOpenFile, onOpenFolder]);

  // The whole window is a drop target. The depth counts enter and leave
  // events, which also fire when the pointer crosses child elements.
  useLayoutEffect(() => {
    let depth = 0;
    const onEnter = (event: DragEvent) => {
      event.preventDefault();
      depth += 1;
      setDragging(true);
    };
    const onOver = (event: DragEvent) => event.preventDefault();
    const onLeave = () => {
      depth -= 1;
      if (depth <= 0) {
        depth = 0;
        setDragging(false);
      }
    };
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      depth = 0;
      setDragging(false);
      const transfer = event.dataTransfer;
      if (!transfer) return;
      const images = Array.from(transfer.files).filter((f) => f.type.startsWith('image/'));
      const editor = editorRef.current;
      if (images.length > 0 && store().activeId !== null && editor) {
        editor.insertImages(images);
        return;
      }
      void openDropped(transfer);
    };
    window.addEventListener('dragenter', onEnter);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragenter', onEnter);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  // In a narrow window the panel lies over the document: a document chosen
  // in it by touch or click is shown, the panel put away (as at start).
  const onAppClick = useCallback((event: MouseEvent<HTMLDivElement>) => {
    const target = event.target;
    if (!(target instanceof Element) || !target.closest('.rail .file')) return;
    if (window.matchMedia('(max-width:720px)').matches) workspaceStore.setState({ railCollapsed: true });
  }, []);

  const hasDoc = activeId !== null;
  const editor = useEditorParts(hasDoc);
  return (
    <>
      <div id="app" className={railCollapsed ? 'collapsed' : undefined} onClick={onAppClick}>
        <SidePanel
          onOpenFile={onOpenFile}
          onOpenFolder={onOpenFolder}
          onNewDoc={onNewDoc}
          onImport={onImport}
          onAbout={onAbout}
        />
        <main className="main">
          <button
            type="button"
            className="rail-toggle"
            data-tip="Toggle panel"
            aria-label="Toggle side panel"
            onClick={() => store().toggleRail()}
          >
            <ChevronLeftIcon />
          </button>
          <TopBar />
          {hasDoc && editor ? (
            <editor.FormatToolbar
              onFormat={(kind) => editorRef.current?.format(kind)}
              onApplyColor={(color) => editorRef.current?.applyColor(color)}
            />
          ) : null}
          {hasDoc ? <OutsideBar /> : null}
          <div
            className="stage"
            data-doc={docTheme}
            style={{ overflowY: view === 'raw' && hasDoc ? 'hidden' : 'auto' }}
          >
            {hasDoc ? (
              editor && <editor.DocumentEditor ref={editorRef} />
            ) : (
              <WelcomeScreen onOpenFile={onOpenFile} onOpenFolder={onOpenFolder} />
            )}
          </div>
          {hasDoc ? <OutlinePanel /> : null}
          <SearchPanel onReveal={revealMatch} />
        </main>
      </div>
      <DropOverlay show={dragging} />
      <ToastNotice />
      <ConfirmDialog />
      <AboutDialog open={aboutOpen} onClose={closeAbout} onOpenHelp={openHelp} />
      <HelpDialog open={helpOpen} onClose={closeHelp} />
      <TooltipLayer />
      {mobileNotice ? (
        <MobileNotice
          onReadSingle={() => {
            setMobileNotice(false);
            onOpenFile();
          }}
          onContinue={() => setMobileNotice(false)}
        />
      ) : null}
      <div id="printRoot" />
      <input
        ref={filesInput}
        className="hide"
        type="file"
        accept=".md,.markdown,.mdx,.txt"
        multiple
        onChange={takeFiles(openPickedFiles)}
      />
      <input
        ref={folderInput}
        className="hide"
        type="file"
        multiple
        {...{ webkitdirectory: '', directory: '' }}
        onChange={takeFiles(openPickedFolder)}
      />
      <input
        ref={importInput}
        className="hide"
        type="file"
        accept=".docx,.html,.htm,.txt,.md,.markdown,.mdx"
        multiple
        onChange={takeFiles(importFiles)}
      />
    </>
  );
}
