import { defineConfig } from 'vitest/config';

// Typing with the journal on and off in both engines: the web app in Chromium,
// the desktop host in WebKitGTK.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['bench/journal/*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
