import { describe, expect, it } from 'vitest';
import { W } from './testing/flowFixture';
import { windowTitle } from './windowTitle';

describe('windowTitle', () => {
  it.each([
    { workspace: W, displayName: 'Api', launch: 'dev', title: 'Api: dev - Pondrel' },
    { workspace: W, displayName: '', launch: 'dev', title: 'proj: dev - Pondrel' },
    { workspace: 'C:\\Users\\u\\proj', displayName: '', launch: 'dev', title: 'proj: dev - Pondrel' },
    { workspace: '/home/u/proj/', displayName: '', launch: 'dev', title: '/home/u/proj/: dev - Pondrel' },
    { workspace: '', displayName: 'Api', launch: 'dev', title: null },
  ])('$workspace / "$displayName" gives $title', ({ workspace, displayName, launch, title }) => {
    expect(windowTitle(workspace, displayName, launch)).toBe(title);
  });
});
