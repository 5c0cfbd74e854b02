// Everything of the editor the frame shows, in one module so that it loads as
// one piece (see lazyEditor.ts).
export { DocumentEditor } from '../editor/DocumentEditor';
export { FormatToolbar } from '../editor/toolbar/FormatToolbar';
