// Build step: the files of the libraries a document may need (highlighter,
// math typesetter and its fonts, diagram renderer), written into the offline
// worker, which stores them when it installs. They load only when a document
// needs them, so without this a reader who first opens a diagram offline
// would get none.
import type { Plugin } from 'vite';

// What the worker's source holds in place of the list until the build.
export const LIBRARY_LIST_MARK = '__VELDRANE_LIBRARY_FILES__';

// The modules each library starts from (ui/editor/markdown/extensions/*).
const libraryEntries = [
  /\/node_modules\/highlight\.js\/(lib|es)\/common\.(js|mjs)$/,
  /\/node_modules\/katex\//,
  /\/ui\/editor\/markdown\/extensions\/katex-style\.ts$/,
  /\/ui\/editor\/markdown\/extensions\/diagram-engine\.ts$/,
];

// The typesetter's fonts, which its style module names by address.
const libraryAssets = /^static\/media\/KaTeX_.*\.woff2$/;

interface ChunkLike {
  type: 'chunk';
  fileName: string;
  code: string;
  facadeModuleId: string | null;
  isDynamicEntry: boolean;
  imports: string[];
  dynamicImports: string[];
}

export function offlineLibraries(workerFile: string): Plugin {
  return {
    name: 'offline-libraries',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = new Map<string, ChunkLike>();
      for (const [name, item] of Object.entries(bundle))
        if (item.type === 'chunk') chunks.set(name, item as unknown as ChunkLike);
      const files = new Set<string>();
      const visit = (name: string) => {
        const chunk = chunks.get(name);
        if (!chunk || files.has(name)) return;
        files.add(name);
        for (const next of [...chunk.imports, ...chunk.dynamicImports]) visit(next);
      };
      for (const entry of libraryEntries) {
        const starts = Array.from(chunks.values()).filter(
          (chunk) => chunk.isDynamicEntry && entry.test(chunk.facadeModuleId ?? ''),
        );
        if (starts.length === 0) throw new Error(`no library chunk starts from ${entry}`);
        for (const chunk of starts) visit(chunk.fileName);
      }
      for (const name of Object.keys(bundle)) if (libraryAssets.test(name)) files.add(name);
      const worker = chunks.get(workerFile);
      if (!worker) throw new Error(`${workerFile}: no offline worker in the build`);
      if (!worker.code.includes(LIBRARY_LIST_MARK))
        throw new Error(`${workerFile}: no place for the library list`);
      const list = Array.from(files, (f) => '/' + f).sort();
      worker.code = worker.code.replace(LIBRARY_LIST_MARK, list.join(' '));
    },
  };
}
