import { defineConfig } from 'vitest/config';

// The editor benchmarks drive Chromium like the browser tests.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: [process.env.VELDRANE_BENCH_ONLY ?? 'bench/editor/*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
