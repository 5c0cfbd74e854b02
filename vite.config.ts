import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

const here = import.meta.dirname;
const root = resolve(here, 'ui/web');

// The page heads name style sheets and fonts relative to ui/web
// ("../../assets/..."), which the build resolves; the dev server sends them
// as written, so there they point at the files through its /@fs/ route.
const devPageLinks: Plugin = {
  name: 'dev-page-links',
  apply: 'serve',
  transformIndexHtml: (html) => html.replaceAll('"../../', `"/@fs${resolve(here)}/`),
};

// One static export for both the desktop host (embedded) and the web app.
export default defineConfig({
  root,
  base: '/',
  publicDir: resolve(here, 'assets/public'),
  plugins: [react(), devPageLinks],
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
