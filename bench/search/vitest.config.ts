import { defineConfig } from 'vitest/config';

// The folder search benchmark drives the desktop host like the desktop tests.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['bench/search/*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
