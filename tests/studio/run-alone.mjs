// Runs every test of the studio's test files (or of the files named) on its own, in a fresh
// node process that runs that one test and no other of its file: a test that counts on what
// an earlier one left fails here. As many run at once as support/test-files.mjs says.
// Prints each failing test's output and a count.
import { execFile } from 'node:child_process';
import { relative } from 'node:path';
import { promisify } from 'node:util';
import { JOBS, STUDIO_TESTS, testFiles } from './support/test-files.mjs';

const run = promisify(execFile);
const named = process.argv.slice(2);
const files = named.length ? named : [...testFiles('unit'), ...testFiles('e2e')];

const nodeTest = (file, pattern) => run(process.execPath, ['--test', `--test-name-pattern=${pattern}`, file], {
  maxBuffer: 64 * 1024 * 1024,
}).then(({ stdout }) => ({ ok: true, stdout }), (err) => ({ ok: false, stdout: `${err.stdout}${err.stderr}` }));

// A file's top-level test names: a pattern that matches none reports each as skipped.
async function testNames(file) {
  const { stdout } = await nodeTest(file, '(?!)');
  return [...stdout.matchAll(/^ok \d+ - (.*) # SKIP test name does not match pattern$/gm)]
    .map(([, name]) => name.replace(/\\([#\\])/g, '$1'));
}

const escaped = (name) => name.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

const cases = [];
for (const file of files) {
  for (const name of await testNames(file)) cases.push({ file, name });
}

const failed = [];
let next = 0;
async function worker() {
  while (next < cases.length) {
    const one = cases[next];
    next += 1;
    const started = Date.now();
    const { ok, stdout } = await nodeTest(one.file, `^${escaped(one.name)}$`);
    // A pattern that reached no test passes quietly: that counts as a failure. A test skipped
    // for what the machine lacks (a build, the shared data) says why.
    const skipped = /^ok \d+ - .* # SKIP (.*)$/gm;
    const why = [...stdout.matchAll(skipped)].map(([, reason]) => reason)
      .find((reason) => reason !== 'test name does not match pattern');
    const passed = ok && (/^# pass 1$/m.test(stdout) || why !== undefined);
    const label = `${relative(STUDIO_TESTS, one.file)}: ${one.name}`;
    const verdict = (passed && (why ? 'skip' : 'ok  ')) || 'FAIL';
    console.log(`${verdict} ${((Date.now() - started) / 1000).toFixed(1)} s  ${label}${why ? ` (${why})` : ''}`);
    if (!passed) failed.push({ label, stdout });
  }
}
await Promise.all(Array.from({ length: JOBS }, worker));

for (const { label, stdout } of failed) console.log(`\n=== ${label}\n${stdout}`);
console.log(`${cases.length - failed.length} passed, ${failed.length} failed`);
process.exit(failed.length ? 1 : 0);
