import { describe, expect, it } from 'vitest';
import { isLanguageChecked, showSelectAll, showSelectNone, toggleLanguage } from './languageRules';
import { languageOptions } from './options';

const ids = languageOptions.map((option) => option.id);

describe('toggleLanguage', () => {
  const cases: { name: string; langs: string[]; id: string; checked: boolean; stored: string[] }[] = [
    {
      name: 'unchecking one of all keeps the others in table order',
      langs: [],
      id: 'go',
      checked: false,
      stored: ['dotnet', 'cpp', 'java', 'javascript', 'php', 'python', 'rust'],
    },
    {
      name: 'checking the missing one of seven gives all',
      langs: ['dotnet', 'cpp', 'java', 'javascript', 'php', 'python', 'rust'],
      id: 'go',
      checked: true,
      stored: [],
    },
    {
      name: 'checking with none selected selects just it',
      langs: ['none'],
      id: 'rust',
      checked: true,
      stored: ['rust'],
    },
    { name: 'checking while all are selected changes nothing', langs: [], id: 'rust', checked: true, stored: [] },
    {
      name: 'checking appends in the order checked',
      langs: ['rust', 'cpp'],
      id: 'dotnet',
      checked: true,
      stored: ['rust', 'cpp', 'dotnet'],
    },
    { name: 'unchecking the only one gives none', langs: ['python'], id: 'python', checked: false, stored: ['none'] },
    {
      name: 'unchecking keeps the order of the rest',
      langs: ['rust', 'go', 'php'],
      id: 'go',
      checked: false,
      stored: ['rust', 'php'],
    },
    // Hand-edited ids count towards the eight like any other entry.
    {
      name: 'unknown ids count towards the collapse',
      langs: ['kotlin', 'cpp', 'go', 'java', 'javascript', 'php', 'python'],
      id: 'rust',
      checked: true,
      stored: [],
    },
  ];
  it.each(cases)('$name', ({ langs, id, checked, stored }) => {
    const before = [...langs];
    expect(toggleLanguage(langs, id, checked, ids)).toEqual(stored);
    expect(langs).toEqual(before);
  });

  it('checking every language one by one from none ends with the empty list', () => {
    let langs: string[] = ['none'];
    for (const id of ids) langs = toggleLanguage(langs, id, true, ids);
    expect(langs).toEqual([]);
  });
});

describe('language display', () => {
  const cases: { langs: string[]; goChecked: boolean; selectAll: boolean; selectNone: boolean }[] = [
    { langs: [], goChecked: true, selectAll: false, selectNone: true },
    { langs: ['none'], goChecked: false, selectAll: true, selectNone: false },
    { langs: ['go'], goChecked: true, selectAll: true, selectNone: true },
    { langs: ['rust'], goChecked: false, selectAll: true, selectNone: true },
    { langs: ['none', 'go'], goChecked: true, selectAll: true, selectNone: true },
  ];
  it.each(cases)('langs $langs', ({ langs, goChecked, selectAll, selectNone }) => {
    expect(isLanguageChecked(langs, 'go')).toBe(goChecked);
    expect(showSelectAll(langs)).toBe(selectAll);
    expect(showSelectNone(langs)).toBe(selectNone);
  });
});
