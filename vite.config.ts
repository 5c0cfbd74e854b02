import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { createServer, defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { offlineLibraries } from './ui/web/offline-libraries';

const here = import.meta.dirname;
const root = resolve(here, 'ui/web');

// One version for the whole build: the desktop host's build reads the same
// field (CMakeLists.txt).
const appVersion = (JSON.parse(readFileSync(resolve(here, 'package.json'), 'utf8')) as { version: string })
  .version;

// The page heads name style sheets and fonts relative to ui/web
// ("../../assets/..."), which the build resolves; the dev server sends them
// as written, so there they point at the files through its /@fs/ route.
const devPageLinks: Plugin = {
  name: 'dev-page-links',
  apply: 'serve',
  transformIndexHtml: (html) => html.replaceAll('"../../', `"/@fs${resolve(here)}/`),
};

// The first screen, written into the page heads at build time.
//
// Without it the window stays blank until the page's scripts have been
// fetched, compiled and run and the application's first render has been laid
// out: about two hundred milliseconds of a cold start on the desktop, most of
// the page's share of it. With the markup already in the page the engine
// paints the first screen as soon as the style sheets are in; the live render
// replaces it a moment later with the same picture (ui/web/app-entry.tsx).
//
// The markup comes from the application's own components, rendered with the
// workspace at its initial state, so it cannot drift from what the page
// renders. What the stored preferences change on that screen is brought in
// line before the first paint by assets/public/first-screen.js.

const MOUNT = '<div class="mount"></div>';
const START = '<script src="/first-screen.js"></script>';

interface FirstScreenOptions {
  /** The project root the module is resolved from. */
  root: string;
  /** A module exporting `appTree()`, the page's whole tree. */
  module: string;
  /** The pages that mount the application, by file name. */
  pages: string[];
}

async function renderFirstScreen(root: string, module: string): Promise<string> {
  const server = await createServer({
    configFile: false,
    root,
    logLevel: 'error',
    appType: 'custom',
    plugins: [react()],
    define: { __VELDRANE_VERSION__: JSON.stringify(appVersion) },
    server: { middlewareMode: true, hmr: false, ws: false },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    const tree = (await server.ssrLoadModule(module)) as { appTree: () => ReactElement };
    const markup = renderToStaticMarkup(tree.appTree());
    // React hoists a preload for every image it renders to the front of the
    // markup; the page heads already preload the first screen's pictures.
    // The picture is marked, so that it can be told from the live frame.
    const picture = markup.replace(/^(?:<link [^>]*>)+/, '');
    if (!picture.startsWith('<div id="app"')) throw new Error('the first screen does not start with #app');
    return picture.replace('<div id="app"', '<div id="app" data-first-screen=""');
  } finally {
    await server.close();
  }
}

function prerenderFirstScreen(options: FirstScreenOptions): Plugin {
  let markup: Promise<string> | null = null;
  return {
    name: 'prerender-first-screen',
    apply: 'build',
    transformIndexHtml: {
      // After the build's own rewriting of the page, which the markup must
      // not go through (its picture paths are already final).
      order: 'post',
      async handler(html, ctx) {
        const page = basename(ctx.filename);
        if (!options.pages.includes(page)) return html;
        if (!html.includes(MOUNT))
          throw new Error(`${page}: no empty mount point to render the first screen into`);
        markup ??= renderFirstScreen(options.root, options.module);
        // The page's module scripts leave the page: first-screen.js fetches
        // and runs them, in the same order, once the first screen has been
        // painted. As scripts they would run as soon as the page is parsed,
        // and the engine paints only after them. Nor are they preloaded from
        // the head: the desktop engine compiles a preloaded module as it
        // arrives, which put some 10-25 ms of compiling (500 KB of script)
        // before the first paint.
        const scripts = /<script type="module" crossorigin src="([^"]+)"><\/script>/g;
        const modules = [...html.matchAll(scripts)].map((m) => m[1]);
        if (modules.length === 0) throw new Error(`${page}: no module script to start`);
        if (!html.includes(START)) throw new Error(`${page}: no first-screen script to start the modules`);
        return html
          .replace(scripts, '')
          .replace(START, `<script src="/first-screen.js" data-modules="${modules.join(' ')}"></script>`)
          .replace(MOUNT, `<div class="mount">${await markup}</div>`);
      },
    },
  };
}

// One static export for both the desktop host (embedded) and the web app.

export default defineConfig({
  root,
  base: '/',
  // Separate pages, not one page with client routes: an unknown address is a
  // 404, not the product page (for `make serve`, the build's own preview).
  appType: 'mpa',
  define: { __VELDRANE_VERSION__: JSON.stringify(appVersion) },
  publicDir: resolve(here, 'assets/public'),
  plugins: [
    react(),
    devPageLinks,
    prerenderFirstScreen({ root: here, module: '/ui/web/appTree.tsx', pages: ['index.html', 'app.html'] }),
    offlineLibraries('sw.js'),
  ],
  build: {
    outDir: resolve(here, 'dist'),
    emptyOutDir: true,
    assetsDir: 'static',
    // Every font subset stays a file of its own, fetched only when needed.
    assetsInlineLimit: (file) => (file.endsWith('.woff2') ? false : undefined),
    target: 'es2022',
    sourcemap: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(root, 'index.html'),
        app: resolve(root, 'app.html'),
        splash: resolve(root, 'splash.html'),
        notFound: resolve(root, '404.html'),
        // The service worker must sit at the site root under a fixed name.
        sw: resolve(root, 'sw.ts'),
      },
      output: {
        entryFileNames: (chunk) => (chunk.name === 'sw' ? 'sw.js' : 'static/[name]-[hash].js'),
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.woff2'))
            ? 'static/media/[name]-[hash][extname]'
            : 'static/[name]-[hash][extname]',
      },
    },
  },
  server: { host: '127.0.0.1', port: 3008, strictPort: true },
});
