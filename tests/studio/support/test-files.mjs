// The studio's test files, and how many of them run at once.
import { readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const STUDIO_TESTS = join(dirname(fileURLToPath(import.meta.url)), '..');

// The test files of unit/ or e2e/, by name.
export function testFiles(dir) {
  return readdirSync(join(STUDIO_TESTS, dir))
    .filter((name) => name.endsWith('.test.mjs'))
    .sort()
    .map((name) => join(STUDIO_TESTS, dir, name));
}

// With the draw calls stubbed a browser test mostly waits (for frames, timers, the recipe
// worker), so one more file runs at once than there are cores to run on. STUDIO_TEST_JOBS sets it.
export const JOBS = Number(process.env.STUDIO_TEST_JOBS) || availableParallelism() + 1;
