// The workspace's file operations as the frame starts them: one seam, so the
// components name each operation in one place.
export { openFiles, openFolder, refreshSource } from '../workspace/desktop-files';
export {
  openDropped,
  openPickedFiles,
  openPickedFolder,
  reopenLastFolder,
  restoreLastFolder,
} from '../workspace/browser-files';
export { renameActive, saveActive } from '../workspace/saving';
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
