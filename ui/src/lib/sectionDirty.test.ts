import { describe, expect, it } from 'vitest';
import { sectionDirty, type FoldingSection } from './sectionDirty';
import { freshLaunchConfig } from './launchDefaults';
import type { LaunchConfig } from './types';

describe('sectionDirty', () => {
  it('the default record marks no section', () => {
    const config = freshLaunchConfig();
    for (const [section, dirty] of Object.entries(sectionDirty)) {
      expect(dirty(config), section).toBe(false);
    }
  });

  // Each change must mark its own section and no other.
  const cases: { section: FoldingSection; change: Partial<LaunchConfig> }[] = [
    { section: 'languages', change: { langs: ['none'] } },
    { section: 'dockerCaching', change: { embedDocker: true } },
    { section: 'dockerCaching', change: { noCacheVolumes: true } },
    { section: 'dockerCaching', change: { cacheDirs: '' } },
    { section: 'network', change: { bind: '0.0.0.0' } },
    { section: 'network', change: { ports: [{ host: '', container: '' }] } },
    { section: 'volumes', change: { volumes: [{ source: '', dest: '', mode: 'ro' }] } },
    { section: 'profiles', change: { profiles: ['undiscovered'] } },
    { section: 'configuration', change: { hostAgentsConfig: 'no' } },
    { section: 'configuration', change: { gitAuth: true } },
    { section: 'configuration', change: { yoloConfig: true } },
    { section: 'configuration', change: { skipSandboxWarning: true } },
    { section: 'packages', change: { aptPackages: 'vim' } },
    { section: 'packages', change: { brewPackages: 'gh' } },
    { section: 'packages', change: { snapPackages: 'lxd' } },
    { section: 'environment', change: { env: [{ key: '', value: '', hidden: false }] } },
    { section: 'advanced', change: { verbose: true } },
    { section: 'advanced', change: { skipBuild: true } },
    { section: 'advanced', change: { logKeep: 11 } },
    { section: 'advanced', change: { initScript: 'init.sh' } },
  ];
  it.each(cases)('$change marks $section only', ({ section, change }) => {
    const config = { ...freshLaunchConfig(), ...change };
    const marked = Object.entries(sectionDirty)
      .filter(([, dirty]) => dirty(config))
      .map(([name]) => name);
    expect(marked).toEqual([section]);
  });

  it('the always-open sections mark nothing', () => {
    const config = { ...freshLaunchConfig(), agent: 'claude', yolo: true, memory: '8g', cpus: '4', gpu: 'auto' };
    expect(Object.values(sectionDirty).some((dirty) => dirty(config))).toBe(false);
  });
});
