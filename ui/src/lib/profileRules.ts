// The Profiles section: one checkbox per discovered name, with scope badges only when the
// same name was found in more than one scope somewhere.
import type { ProfileEntry } from './types';

interface ProfileGroup {
  name: string;
  scopes: string[];
}

/** One group per distinct name, in order of first occurrence, scopes in the order given. */
export function groupProfiles(entries: readonly ProfileEntry[]): ProfileGroup[] {
  const groups = new Map<string, ProfileGroup>();
  for (const { name, scope } of entries) {
    const group = groups.get(name);
    if (group) group.scopes.push(scope);
    else groups.set(name, { name, scopes: [scope] });
  }
  return [...groups.values()];
}

export function showBadges(groups: readonly ProfileGroup[]): boolean {
  return groups.some((group) => group.scopes.length >= 2);
}

const SCOPE_LETTERS: Readonly<Record<string, string>> = { global: 'G', user: 'U', project: 'P' };

export function badgeText(scopes: readonly string[]): string {
  return scopes.map((scope) => (Object.hasOwn(SCOPE_LETTERS, scope) ? SCOPE_LETTERS[scope] : '?')).join('/');
}

/** Names that were not discovered are left in the list untouched. */
export function toggleProfile(profiles: readonly string[], name: string, checked: boolean): string[] {
  if (checked) return profiles.includes(name) ? [...profiles] : [...profiles, name];
  return profiles.filter((profile) => profile !== name);
}
