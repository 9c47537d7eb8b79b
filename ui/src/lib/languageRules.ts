// How the Languages section reads and writes `langs`: the empty list means every language,
// the list holding only "none" means no language, anything else lists the ids in the order
// in which they were checked.

import { NO_LANGUAGES } from './commands.gen';

function isNoLanguages(langs: readonly string[]): boolean {
  return langs.length === 1 && langs[0] === NO_LANGUAGES;
}

export function isLanguageChecked(langs: readonly string[], id: string): boolean {
  if (langs.length === 0) return true;
  if (isNoLanguages(langs)) return false;
  return langs.includes(id);
}

export function showSelectAll(langs: readonly string[]): boolean {
  return langs.length !== 0;
}

export function showSelectNone(langs: readonly string[]): boolean {
  return !isNoLanguages(langs);
}

/** The `langs` to store after the box of `id` is checked or unchecked. */
export function toggleLanguage(
  langs: readonly string[],
  id: string,
  checked: boolean,
  optionIds: readonly string[],
): string[] {
  if (checked) {
    if (isNoLanguages(langs)) return [id];
    if (langs.length === 0) return [];
    const added = [...langs, id];
    // Every language picked one by one is the same as "all".
    return added.length >= optionIds.length ? [] : added;
  }
  if (langs.length === 0) return optionIds.filter((option) => option !== id);
  const left = langs.filter((lang) => lang !== id);
  return left.length === 0 ? [NO_LANGUAGES] : left;
}
