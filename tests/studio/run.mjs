// Runs the studio's tests: the node-only ones, then the browser files side by side. Each browser
// file serves the studio on its own port to its own Chromium (its own profile); each Chromium
// keeps several threads busy, so half as many files run at once as there are cores to run on
// (STUDIO_TEST_JOBS sets it). With --shuffle the browser files start in a random order, printed
// so that a failing order can be run again with the files named in it.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const jobs = Number(process.env.STUDIO_TEST_JOBS) || Math.max(1, Math.floor(availableParallelism() / 2));

const testFiles = (dir) => readdirSync(join(HERE, dir))
  .filter((name) => name.endsWith('.test.mjs'))
  .sort()
  .map((name) => join(HERE, dir, name));

function shuffled(files) {
  const order = files.slice();
  for (let i = order.length - 1; i > 0; i -= 1) {
    const j = Math.floor(Math.random() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  return order;
}

const nodeTest = (concurrency, files) => spawnSync(
  process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], { stdio: 'inherit' },
).status;

const e2e = args.includes('--shuffle') ? shuffled(testFiles('e2e')) : testFiles('e2e');
const unitStatus = nodeTest(availableParallelism(), testFiles('unit'));
console.log(`browser files, ${jobs} at a time: ${e2e.map((file) => file.slice(HERE.length + 1)).join(' ')}`);
const e2eStatus = nodeTest(jobs, e2e);
process.exit(unitStatus || e2eStatus);
