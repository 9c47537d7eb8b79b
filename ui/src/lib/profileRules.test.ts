import { describe, expect, it } from 'vitest';
import { badgeText, badgeTooltip, groupProfiles, showBadges, toggleProfile } from './profileRules';

describe('groupProfiles', () => {
  it('groups by name in order of first occurrence, scopes in the order given', () => {
    const groups = groupProfiles([
      { name: 'work', scope: 'project' },
      { name: 'home', scope: 'global' },
      { name: 'work', scope: 'global' },
      { name: 'work', scope: 'user' },
    ]);
    expect(groups).toEqual([
      { name: 'work', scopes: ['project', 'global', 'user'] },
      { name: 'home', scopes: ['global'] },
    ]);
    expect(showBadges(groups)).toBe(true);
  });

  it('shows no badges when every name was found once', () => {
    const groups = groupProfiles([
      { name: 'a', scope: 'global' },
      { name: 'b', scope: 'user' },
    ]);
    expect(showBadges(groups)).toBe(false);
    expect(showBadges([])).toBe(false);
  });
});

describe('badgeText', () => {
  it.each([
    { scopes: ['global'], text: 'G' },
    { scopes: ['global', 'user', 'project'], text: 'G/U/P' },
    { scopes: ['project', 'team', 'Global'], text: 'P/?/?' },
    // Names of Object.prototype are scopes like any other unknown word.
    { scopes: ['toString', 'constructor'], text: '?/?' },
  ])('$scopes reads $text', ({ scopes, text }) => {
    expect(badgeText(scopes)).toBe(text);
  });

  it.each([
    { scopes: ['user'], tooltip: 'Found in ~/.pondrel' },
    { scopes: ['global', 'project'], tooltip: "Found beside the launcher script and in this workspace's .pondrel" },
    {
      scopes: ['global', 'user', 'team'],
      tooltip: 'Found beside the launcher script, in ~/.pondrel and in the "team" scope',
    },
  ])('$scopes is explained as "$tooltip"', ({ scopes, tooltip }) => {
    expect(badgeTooltip(scopes)).toBe(tooltip);
  });
});

describe('toggleProfile', () => {
  it.each([
    { name: 'checking appends', profiles: ['a'], toggled: 'b', checked: true, stored: ['a', 'b'] },
    {
      name: 'checking a present name adds no copy',
      profiles: ['a', 'b'],
      toggled: 'a',
      checked: true,
      stored: ['a', 'b'],
    },
    {
      name: 'unchecking keeps undiscovered names',
      profiles: ['gone', 'a', 'b'],
      toggled: 'a',
      checked: false,
      stored: ['gone', 'b'],
    },
  ])('$name', ({ profiles, toggled, checked, stored }) => {
    expect(toggleProfile(profiles, toggled, checked)).toEqual(stored);
  });
});
