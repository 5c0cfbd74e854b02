import { defineConfig } from 'vitest/config';

// The editor's steps in the desktop host's WebKitGTK against the web app in
// Chromium.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['bench/engines/*.run.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 300_000,
  },
});
