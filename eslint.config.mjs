// ESLint's recommended rules for the studio's modules, the studio tests, the benchmark scripts and
// the character check, each with the globals of where it runs.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'dist.tmp/', 'build*/', 'test-artifacts/'] },
  js.configs.recommended,
  {
    files: ['studio/**/*.mjs'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['studio/clean/recipe-worker.mjs'],
    languageOptions: { globals: globals.worker },
  },
  {
    // Node scripts whose callbacks for page.evaluate run in the page: there the studio's
    // automation handle and the host's download notice are globals, and so are the values that
    // a test keeps on the page's window between two calls.
    files: ['tests/**/*.mjs', 'bench/*.mjs'],
    languageOptions: {
      globals: {
        ...globals.node,
        ...globals.browser,
        __studio: 'readonly',
        __takeforgeDownloadFailed: 'readonly',
        __figure: 'readonly',
        __patch: 'readonly',
      },
    },
  },
];
