import { defineConfig } from 'vitest/config';

// The long desktop soak (make soak): not part of make test.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['tests/soak/**/*.test.ts'],
    environment: 'node',
    testTimeout: 4 * 60 * 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
