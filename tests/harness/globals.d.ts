import type { RefObject } from 'react';
import type { StoreApi } from 'zustand';
import type { DocumentEditorHandle } from '../../ui/editor/DocumentEditor';
import type { BlockMap } from '../../ui/editor/blocks/BlockMap';
import type { CaseResult } from '../../ui/editor/markdown/cases';
import type { EditShape, Trial } from './fidelity';
import type { WordRun } from './word-edit';
import type { WorkspaceState } from '../../ui/workspace/store';

declare global {
  interface Window {
    harness: {
      store: StoreApi<WorkspaceState>;
      editor: RefObject<DocumentEditorHandle | null>;
      renderMarkdown(text: string): string;
      renderDocument(text: string): Promise<string>;
      referenceRender(text: string): string;
      toMarkdown(html: string | HTMLElement): string;
      BlockMap: typeof BlockMap;
      flushPendingWriteBack(): void;
      evaluateRenderCases(): CaseResult[];
      evaluateWriteCases(): CaseResult[];
      evaluateRoundTrips(): CaseResult[];
      fidelityTrial(text: string, shape: EditShape, seed: number): Trial;
      wordEdits(text: string, seed: number): WordRun;
    };
  }
}
