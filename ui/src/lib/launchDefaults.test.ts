import { describe, expect, it } from 'vitest';
import { defaultLaunchConfig, freshLaunchConfig } from './launchDefaults';

describe('fixed data', () => {
  it('hands out default records that do not share lists with the default', () => {
    const copy = freshLaunchConfig();
    copy.ports.push({ host: '1', container: '2' });
    expect(defaultLaunchConfig.ports).toEqual([]);
    expect(freshLaunchConfig()).toEqual(defaultLaunchConfig);
    expect(Object.isFrozen(defaultLaunchConfig.ports)).toBe(true);
  });
});
