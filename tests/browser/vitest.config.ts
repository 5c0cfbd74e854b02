import { defineConfig } from 'vitest/config';

// The interface in real Chromium against the built static export.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
