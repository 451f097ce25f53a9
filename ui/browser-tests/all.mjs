// Every browser test file in one process, so that they share one page server
// and one browser (see useBrowser in harness.mjs), and their suites run side
// by side (the harness's `it` takes turns for the pages).
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
describe('browser tests', { concurrency: true }, async () => {
  for (const file of readdirSync(here)
    .filter((name) => name.endsWith('.test.mjs'))
    .sort()) {
    await import(pathToFileURL(join(here, file)).href);
  }
});
