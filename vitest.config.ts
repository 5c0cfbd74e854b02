import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

const appVersion = (
  JSON.parse(readFileSync(new URL('package.json', import.meta.url), 'utf8')) as { version: string }
).version;

// Interface logic under jsdom; browser and desktop suites have their own configs.
export default defineConfig({
  define: { __VELDRANE_VERSION__: JSON.stringify(appVersion) },
  test: {
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'jsdom',
    reporters: ['default'],
  },
});
