import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const here = import.meta.dirname;
const root = resolve(here, 'ui/web');

// One static export for both the desktop host (embedded) and the web app.
export default defineConfig({
  root,
  base: '/',
  publicDir: resolve(here, 'assets/public'),
  plugins: [react()],
  build: {
    outDir: resolve(here, 'dist'),
    emptyOutDir: true,
    assetsDir: 'static',
    target: 'es2022',
    sourcemap: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(root, 'index.html'),
        app: resolve(root, 'app.html'),
        splash: resolve(root, 'splash.html'),
        notFound: resolve(root, '404.html'),
      },
    },
  },
  server: { host: '127.0.0.1', port: 3008, strictPort: true },
});
