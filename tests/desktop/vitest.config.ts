import { defineConfig } from 'vitest/config';

// The automation build in a real WebKitGTK window under Xvfb, one at a time.
export default defineConfig({
  test: {
    root: import.meta.dirname + '/../..',
    include: ['tests/desktop/**/*.test.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
  },
});
