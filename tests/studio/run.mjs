// Runs the studio's tests: the node-only files of unit/, then the browser files of e2e/ side by
// side. Each browser file serves the studio on its own port to its own Chromium (its own
// profile); each Chromium keeps several threads busy, so half as many files run at once as
// there are cores to run on (STUDIO_TEST_JOBS sets it). Files named on the command line run
// instead, in the order given. With --shuffle the files start in a random order, printed so
// that a failing order can be run again by naming them in it.
import { readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { run } from 'node:test';
import { spec, tap } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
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

const args = process.argv.slice(2);
const named = args.filter((arg) => !arg.startsWith('--')).map((file) => resolve(file));
const listed = named.length ? named : [...testFiles('unit'), ...testFiles('e2e')];
const files = args.includes('--shuffle') ? shuffled(listed) : listed;
console.log(`# ${files.length} files, ${jobs} at a time: ${files.map((file) => relative(process.cwd(), file)).join(' ')}`);

// The node-only files take a fraction of a second each: started first, they are done before
// the browser files need the cores.
run({ files, concurrency: jobs })
  .on('test:fail', (event) => { if (!event.todo) process.exitCode = 1; })
  .compose(process.stdout.isTTY ? spec : tap)
  .pipe(process.stdout);
