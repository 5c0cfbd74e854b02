import { defineConfig } from 'vitest/config';

// The folder-opening benchmark drives the desktop host like the desktop tests.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['bench/files/*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
  },
});
