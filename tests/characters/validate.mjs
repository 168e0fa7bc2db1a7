// Runs the Khronos glTF validator over GLB files; fails when any of them has an error.
// Usage: node validate.mjs [--errors-as SOURCE] FILE...
// "--errors-as SOURCE FILE": FILE may have errors, but exactly those of SOURCE (the same codes at
// the same pointers with the same messages, as often), for a file written from a source that
// already had them.
import { readFile } from 'node:fs/promises';
import { basename } from 'node:path';
import validator from 'gltf-validator';

async function validate(file) {
  const bytes = new Uint8Array(await readFile(file));
  const report = await validator.validateBytes(bytes, { uri: basename(file), maxIssues: 0 });
  const { numErrors, numWarnings, numInfos, numHints, messages } = report.issues;
  console.log(`${basename(file)}: ${numErrors} errors, ${numWarnings} warnings, ` +
              `${numInfos} infos, ${numHints} hints`);
  for (const m of messages) {
    if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code}: ${m.message} (${m.pointer ?? ''})`);
  }
  return messages.filter((m) => m.severity === 0)
    .map((m) => `${m.code} at ${m.pointer ?? ''}: ${m.message}`).sort();
}

let failed = false;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--errors-as') {
    const [source, file] = [args[i + 1], args[i + 2]];
    i += 2;
    const want = await validate(source);
    const got = await validate(file);
    if (got.join('\n') !== want.join('\n')) {
      const added = got.filter((e) => !want.includes(e));
      const gone = want.filter((e) => !got.includes(e));
      console.log(`${basename(file)}: ${got.length} errors where ${basename(source)} has ` +
                  `${want.length}; ${added.length} not in it, ${gone.length} of it missing`);
      for (const e of added.slice(0, 5)) console.log(`  added ${e}`);
      for (const e of gone.slice(0, 5)) console.log(`  missing ${e}`);
      failed = true;
    }
  } else if ((await validate(args[i])).length > 0) {
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
