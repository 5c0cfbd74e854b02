import { defineConfig } from 'vitest/config';

// The rendering benchmarks drive Chromium like the browser tests.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['bench/render/*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
