import { defineConfig } from 'vitest/config';

// Replace all in both engines: Chromium through the editor harness, WebKitGTK
// in the desktop host.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['bench/replace/*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
