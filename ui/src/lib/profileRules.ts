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

/** Each scope's letter on a badge and where that scope's profiles are found, in badge order. */
export const PROFILE_SCOPES = [
  { scope: 'global', letter: 'G', place: 'beside the launcher script' },
  { scope: 'user', letter: 'U', place: 'in ~/.pondrel' },
  { scope: 'project', letter: 'P', place: "in this workspace's .pondrel" },
] as const;

function scopeOf(scope: string) {
  return PROFILE_SCOPES.find((known) => known.scope === scope);
}

export function badgeText(scopes: readonly string[]): string {
  return scopes.map((scope) => scopeOf(scope)?.letter ?? '?').join('/');
}

/** The badge's tooltip: where each copy of the name was found. */
export function badgeTooltip(scopes: readonly string[]): string {
  const places = scopes.map((scope) => scopeOf(scope)?.place ?? `in the "${scope}" scope`);
  const listed = places.length > 1 ? `${places.slice(0, -1).join(', ')} and ${places.at(-1) ?? ''}` : places.join('');
  return `Found ${listed}`;
}

/** Names that were not discovered are left in the list untouched. */
export function toggleProfile(profiles: readonly string[], name: string, checked: boolean): string[] {
  if (checked) return profiles.includes(name) ? [...profiles] : [...profiles, name];
  return profiles.filter((profile) => profile !== name);
}
