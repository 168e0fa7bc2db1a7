// Runs the studio's tests: the node-only files of unit/, then the browser files of e2e/ side by
// side. Each browser file serves the studio on its own port to its own Chromium (its own
// profile), as many files at once as support/test-files.mjs says. Files named on the command
// line run instead, in the order given. With --shuffle the files start in a random order,
// printed so that a failing order can be run again by naming them in it.
import { relative, resolve } from 'node:path';
import { run } from 'node:test';
import { tap } from 'node:test/reporters';
import { JOBS, testFiles } from './support/test-files.mjs';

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
const shown = files.map((file) => relative(process.cwd(), file));
console.log(`# ${files.length} files, ${JOBS} at a time: ${shown.join(' ')}`);

// The node-only files take a fraction of a second each: started first, they are done before
// the browser files need the cores.
run({ files, concurrency: JOBS })
  .on('test:fail', (event) => { if (!event.todo) process.exitCode = 1; })
  .compose(tap)
  .pipe(process.stdout);
