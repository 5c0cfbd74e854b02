// The workspace's file operations as the frame starts them: one seam, so the
// components name each operation in one place.
export { openFiles, openFolder, refreshSource, renameActive, saveActive } from '../workspace/documents';
export {
  openDropped,
  openPickedFiles,
  openPickedFolder,
  reopenLastFolder,
  restoreLastFolder,
} from '../workspace/browser-files';
export { listenForCloseRequests } from '../workspace/closing';
export { restoreAtStart } from '../workspace/desktop-session';
export {
  copyPath,
  copySource,
  downloadDoc,
  exportHtml,
  importFiles,
  printDocument,
} from '../workspace/import-export';
