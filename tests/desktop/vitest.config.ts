import { defineConfig } from 'vitest/config';

// The automation build in a real WebKitGTK window under Xvfb, one at a time.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['tests/desktop/**/*.test.ts'],
    // The real-document suite runs on its own (make test-corpus, or with
    // VELDRANE_CORPUS=sample for the sample): it still finds write-back
    // faults of hard-wrapped paragraphs and autolinks that are not mended.
    exclude: process.env.VELDRANE_CORPUS ? [] : ['tests/desktop/real-docs.test.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
  },
});
