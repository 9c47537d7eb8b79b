import { describe, expect, it } from 'vitest';
import {
  eyeButton,
  hiddenKeys,
  hidesTypedKey,
  importPreview,
  importSummary,
  looksSecret,
  mergeImportedEnv,
} from './envRules';

describe('eyeButton', () => {
  it('offers to mask a shown value and to show a masked one', () => {
    expect(eyeButton(false)).toEqual({ icon: 'eye', tooltip: 'Hide value' });
    expect(eyeButton(true)).toEqual({ icon: 'eye-off', tooltip: 'Show value' });
  });
});

// The same keys as the backend's own test of the rule the .env import follows.
describe('looksSecret', () => {
  it.each([
    { key: 'GITHUB_TOKEN', secret: true },
    { key: 'client_secret', secret: true },
    { key: 'DbPassword', secret: true },
    { key: 'SSH_KEY', secret: true },
    { key: 'MONKEY', secret: true },
    { key: 'REGION', secret: false },
    { key: 'TOKE_N', secret: false },
    { key: '', secret: false },
    // Only ASCII letters change case, as in the backend: the long s is no S.
    { key: '\u017fecret', secret: false },
  ])('$key', ({ key, secret }) => {
    expect(looksSecret(key)).toBe(secret);
  });
});

describe('hidesTypedKey', () => {
  const variable = (key: string, hidden = false) => ({ key, value: 'v', hidden });
  it.each([
    {
      name: 'the keystroke that makes the key a secret',
      before: variable('GITHUB_TOKE'),
      key: 'GITHUB_TOKEN',
      hides: true,
    },
    { name: 'a key pasted whole', before: variable(''), key: 'API_KEY', hides: true },
    { name: 'a plain key', before: variable('REGIO'), key: 'REGION', hides: false },
    // The user stopped hiding it: typing on does not take that back.
    { name: 'a secret key typed on', before: variable('GITHUB_TOKEN'), key: 'GITHUB_TOKEN2', hides: false },
    { name: 'a value hidden already', before: variable('A', true), key: 'A_TOKEN', hides: false },
  ])('$name', ({ before, key, hides }) => {
    expect(hidesTypedKey(before, key)).toBe(hides);
  });
});

describe('hiddenKeys', () => {
  it.each([
    {
      name: 'hidden values, in order',
      env: [
        { key: 'TOKEN', value: 's3cret', hidden: true },
        { key: 'A', value: '1', hidden: false },
        { key: 'KEY', value: 'k', hidden: true },
      ],
      keys: ['TOKEN', 'KEY'],
    },
    { name: 'only shown values', env: [{ key: 'TOKEN', value: 's3cret', hidden: false }], keys: [] },
    { name: 'a hidden but empty value', env: [{ key: 'TOKEN', value: '', hidden: true }], keys: [] },
    // A variable without a key is not written to the file.
    { name: 'a hidden value without key', env: [{ key: '', value: 'x', hidden: true }], keys: [] },
  ])('$name', ({ env, keys }) => {
    expect(hiddenKeys(env)).toEqual(keys);
  });
});

describe('mergeImportedEnv', () => {
  const v = (key: string, value: string, hidden = false) => ({ key, value, hidden });
  it.each([
    {
      case: 'into nothing',
      env: [],
      imported: [v('A', '1'), v('TOKEN', 't', true)],
      expected: [v('A', '1'), v('TOKEN', 't', true)],
    },
    {
      case: 'present keys updated in place, new ones after',
      env: [v('A', 'old'), v('B', 'b')],
      imported: [v('C', 'c'), v('A', 'new')],
      expected: [v('A', 'new'), v('B', 'b'), v('C', 'c')],
    },
    {
      case: 'hidden stays hidden, and a secret key hides a shown one',
      env: [v('A', 'x', true), v('API_KEY', 'x')],
      imported: [v('A', 'y'), v('API_KEY', 'y', true)],
      expected: [v('A', 'y', true), v('API_KEY', 'y', true)],
    },
  ])('$case', ({ env, imported, expected }) => {
    expect(mergeImportedEnv(env, imported)).toEqual(expected);
  });
});

describe('import preview and summary', () => {
  const v = (key: string, value: string, hidden = false) => ({ key, value, hidden });
  it.each([
    {
      case: 'new, hidden and replacing keys marked',
      env: [v('REGION', 'south'), v('API_TOKEN', 'old', true)],
      file: {
        path: '/w/.env',
        outsideWorkspace: false,
        variables: [v('REGION', 'north'), v('API_TOKEN', 't', true), v('DEBUG', '1')],
      },
      preview:
        'From /w/.env\n\nThe file holds 3 variables:\n\nREGION (replaces the value here)\nAPI_TOKEN (hidden, replaces the value here)\nDEBUG',
      summary: 'Imported 3 variables, 1 hidden',
    },
    {
      case: 'one, shown, from outside the workspace',
      env: [],
      file: { path: '/home/u/.env', outsideWorkspace: true, variables: [v('A', '1')] },
      preview: 'From /home/u/.env, outside the workspace\n\nThe file holds 1 variable:\n\nA',
      summary: 'Imported 1 variable',
    },
  ])('$case', ({ env, file, preview, summary }) => {
    expect(importPreview(env, file)).toBe(preview);
    expect(importSummary(file.variables)).toBe(summary);
  });
});
