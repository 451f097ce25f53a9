// Lint of the page: JavaScript's and TypeScript's recommended rules and the
// rules of React hooks. `npm run lint` (ctest: ui_lint) also type-checks the
// bridge script.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'test-results/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
    languageOptions: { globals: globals.browser },
  },
  {
    // A plain script injected before the page: constructor functions keep `self`.
    files: ['bridge/**/*.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
    rules: { '@typescript-eslint/no-this-alias': 'off' },
  },
  { files: ['**/*.test.{ts,tsx}', 'src/test/**'], rules: { '@typescript-eslint/no-explicit-any': 'off' } },
  { files: ['browser-tests/**/*.mjs', '*.config.{js,ts}'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
);
