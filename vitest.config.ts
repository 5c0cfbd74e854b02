import { defineConfig } from 'vitest/config';

// Interface logic under jsdom; browser and desktop suites have their own configs.
export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'jsdom',
    reporters: ['default'],
  },
});
