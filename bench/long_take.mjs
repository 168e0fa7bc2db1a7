// The take the recipe benchmarks run on, and long takes made from it by repeating its rows, so
// that no large file has to be kept in the tree.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { repeatedRows } from '../tests/studio/support/fixtures.mjs';

export const REPO = join(dirname(fileURLToPath(import.meta.url)), '..');
const SHARED_TAKE = join(REPO, '..', 'shared', 'data', 'bvh', 'cmu01_03_mb_climb_LONG.bvh');
const LOCAL_TAKE = join(REPO, 'tests', 'data', 'dme_cmu_skeleton_walk_120fps.bvh');

// The climb (4511 frames at 120 fps) where the shared data is there, else a walk of the tree.
export const BENCH_TAKE = existsSync(SHARED_TAKE) ? SHARED_TAKE : LOCAL_TAKE;

export function repeatedTake(path, frames) {
  return repeatedRows(readFileSync(path, 'utf8'), frames);
}
