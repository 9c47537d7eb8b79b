import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { updateConfig } from '../../lib/launchFlows';
import { resetServices, type PageServices } from '../../lib/services';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  discoveredProfiles,
  profilesNotShown,
} from '../../lib/stores';
import { FakeDialogs } from '../../lib/testing/fakeDialogs';
import { FixtureBackend } from '../../lib/testing/fixtureBackend';
import { launchView } from '../../lib/testing/flowFixture';
import { resetPageState } from '../../lib/testing/pageState';
import { freshLaunchConfig } from '../../lib/launchDefaults';
import { launchFindings } from '../../lib/preflight';
import type { LaunchConfig } from '../../lib/types';
import LaunchEditor from '../LaunchEditor.svelte';
import PreflightSummary from '../PreflightSummary.svelte';
import AdvancedSection from './AdvancedSection.svelte';
import AgentSection from './AgentSection.svelte';
import EnvironmentSection from './EnvironmentSection.svelte';
import LanguagesSection from './LanguagesSection.svelte';
import NetworkSection from './NetworkSection.svelte';
import ProfilesSection from './ProfilesSection.svelte';
import ResourcesSection from './ResourcesSection.svelte';
import VolumesSection from './VolumesSection.svelte';
import { sectionOpen } from './sectionOpen.svelte';

// The edits each section hands on are read from updateConfig's calls; the flow itself runs.
vi.mock('../../lib/launchFlows', async (importOriginal) => {
  const flows = await importOriginal<typeof import('../../lib/launchFlows')>();
  return { ...flows, updateConfig: vi.fn(flows.updateConfig) };
});

/** Shows a record as if it had just been loaded. */
function load(changes: Partial<LaunchConfig>): void {
  currentConfig.set({ ...freshLaunchConfig(), ...changes });
  flushSync();
}

function isChecked(element: HTMLElement): boolean {
  return (element as HTMLInputElement).checked;
}

function lastUpdate(): unknown {
  return vi.mocked(updateConfig).mock.lastCall?.[0];
}

const pickFolder = vi.fn<PageServices['pickFolder']>();
const pickFile = vi.fn<PageServices['pickFile']>();

beforeEach(() => {
  resetPageState();
  pickFolder.mockReset();
  pickFile.mockReset();
  // An edit is saved after a pause; the save answers the launch as written.
  new FixtureBackend({ save_launch: ({ ref, config }) => launchView(ref, config) }).install({ pickFolder, pickFile });
  vi.mocked(updateConfig).mockClear();
  for (const section of Object.keys(sectionOpen) as (keyof typeof sectionOpen)[]) sectionOpen[section] = true;
});
afterEach(() => {
  cleanup();
  resetServices();
});

describe('AgentSection', () => {
  it('hides Auto-approve for bash without touching yolo, and shows the kept value again', async () => {
    load({ agent: 'claude', yolo: true });
    render(AgentSection);
    expect(isChecked(screen.getByLabelText('Auto-approve'))).toBe(true);

    await fireEvent.change(screen.getByLabelText('Agent'), { target: { value: 'bash' } });
    expect(lastUpdate()).toEqual({ agent: 'bash' });
    expect(screen.queryByLabelText('Auto-approve')).toBeNull();
    expect(currentConfig.get().yolo).toBe(true);

    await fireEvent.change(screen.getByLabelText('Agent'), { target: { value: 'gemini' } });
    expect(isChecked(screen.getByLabelText('Auto-approve'))).toBe(true);
  });

  it('follows the record of another launch', () => {
    render(AgentSection);
    load({ agent: 'codex', agentArgs: '--fast' });
    expect(screen.getByLabelText<HTMLSelectElement>('Agent').value).toBe('codex');
    expect(screen.getByLabelText<HTMLInputElement>('Args').value).toBe('--fast');
  });
});

describe('values the editor does not offer', () => {
  it('shows an unknown agent, GPU value and volume mode as they are, marked by their errors', () => {
    load({ agent: 'notanagent', gpu: 'banana', volumes: [{ source: '/a', dest: '/b', mode: 'rx' }] });
    launchFindings.set([
      { field: 'agent', index: null, level: 'error', message: 'Agent "notanagent" is not one of …' },
      { field: 'gpu', index: null, level: 'error', message: 'GPU "banana" is not one of …' },
    ]);
    render(AgentSection);
    render(ResourcesSection);
    render(VolumesSection);
    const agent = screen.getByLabelText<HTMLSelectElement>('Agent');
    expect(agent.value).toBe('notanagent');
    expect(agent.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(agent.getAttribute('aria-describedby') ?? '')?.textContent).toContain(
      'Agent "notanagent" is not one of',
    );
    const gpu = screen.getByLabelText<HTMLSelectElement>('GPU');
    expect(gpu.value).toBe('banana');
    expect(gpu.getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByLabelText<HTMLSelectElement>('Mode 1').value).toBe('rx');
  });

  it('offers the known values alone once a known one is chosen', () => {
    launchFindings.set([]);
    load({ agent: 'claude', gpu: 'off' });
    render(AgentSection);
    render(ResourcesSection);
    expect([...screen.getByLabelText<HTMLSelectElement>('Agent').options].map((o) => o.value)).toEqual([
      'bash',
      'claude',
      'gemini',
      'codex',
      'aider',
      'copilot',
      'goose',
    ]);
    expect(screen.getByLabelText<HTMLSelectElement>('Agent').getAttribute('aria-invalid')).toBeNull();
    expect(screen.getByLabelText<HTMLSelectElement>('GPU').options).toHaveLength(4);
  });

  it('shows an unknown language checked, with its error, and unchecking removes it', async () => {
    load({ langs: ['go', 'kotlin'] });
    launchFindings.set([{ field: 'langs', index: 1, level: 'error', message: 'Language "kotlin" is not one of …' }]);
    render(LanguagesSection);
    const kotlin = screen.getByLabelText<HTMLInputElement>('kotlin');
    expect(kotlin.checked).toBe(true);
    expect(kotlin.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(kotlin.getAttribute('aria-describedby') ?? '')?.textContent).toContain(
      'Language "kotlin"',
    );
    await fireEvent.click(kotlin);
    expect(lastUpdate()).toEqual({ langs: ['go'] });
  });
});

describe('ResourcesSection combo boxes', () => {
  it('opens on focus, marks the active preset, stores a choice and closes', async () => {
    load({ memory: '8g' });
    render(ResourcesSection);
    const memory = screen.getByLabelText('Memory');
    await fireEvent.focus(memory);
    const list = screen.getByRole('listbox', { name: 'Memory presets' });
    expect(within(list).getByRole('option', { name: '8g' }).classList.contains('active')).toBe(true);

    await fireEvent.click(within(list).getByRole('option', { name: '16g' }));
    expect(lastUpdate()).toEqual({ memory: '16g' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('closes on a click outside, one combo independently of the other', async () => {
    render(ResourcesSection);
    await fireEvent.focus(screen.getByLabelText('Memory'));
    await fireEvent.focus(screen.getByLabelText('CPUs'));
    expect(screen.getAllByRole('listbox')).toHaveLength(2);

    // A click inside the CPUs combo is outside the Memory one.
    await fireEvent.click(screen.getByLabelText('CPUs'));
    expect(screen.getByRole('listbox').getAttribute('aria-label')).toBe('CPUs presets');

    await fireEvent.click(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('toggles with its button and chooses by keyboard', async () => {
    render(ResourcesSection);
    const toggle = screen.getByRole('button', { name: 'CPUs presets' });
    expect(toggle.getAttribute('tabindex')).toBe('-1');
    await fireEvent.click(toggle);
    expect(screen.getByRole('listbox')).toBeTruthy();
    await fireEvent.click(toggle);
    expect(screen.queryByRole('listbox')).toBeNull();

    const cpus = screen.getByLabelText('CPUs');
    await fireEvent.keyDown(cpus, { key: 'ArrowDown' });
    await fireEvent.keyDown(cpus, { key: 'ArrowDown' });
    await fireEvent.keyDown(cpus, { key: 'ArrowDown' });
    expect(cpus.getAttribute('aria-activedescendant')).toContain('preset-2');
    await fireEvent.keyDown(cpus, { key: 'Enter' });
    expect(lastUpdate()).toEqual({ cpus: '2' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('stores typed text as typed', async () => {
    render(ResourcesSection);
    await fireEvent.input(screen.getByLabelText('Memory'), { target: { value: ' 7 G' } });
    expect(lastUpdate()).toEqual({ memory: ' 7 G' });
    await fireEvent.change(screen.getByLabelText('GPU'), { target: { value: 'nvidia' } });
    expect(lastUpdate()).toEqual({ gpu: 'nvidia' });
  });
});

describe('LanguagesSection', () => {
  it('offers Select All and Select None by the rules and stores their lists', async () => {
    render(LanguagesSection);
    expect(screen.queryByRole('button', { name: 'Select All' })).toBeNull();
    await fireEvent.click(screen.getByLabelText('Go'));
    expect(lastUpdate()).toEqual({ langs: ['dotnet', 'cpp', 'java', 'javascript', 'php', 'python', 'rust'] });
    expect(isChecked(screen.getByLabelText('Go'))).toBe(false);

    await fireEvent.click(screen.getByRole('button', { name: 'Select None' }));
    expect(lastUpdate()).toEqual({ langs: ['none'] });
    expect(screen.queryByRole('button', { name: 'Select None' })).toBeNull();
    expect(isChecked(screen.getByLabelText('Rust'))).toBe(false);

    await fireEvent.click(screen.getByLabelText('Rust'));
    expect(lastUpdate()).toEqual({ langs: ['rust'] });
    await fireEvent.click(screen.getByRole('button', { name: 'Select All' }));
    expect(lastUpdate()).toEqual({ langs: [] });
  });
});

describe('NetworkSection', () => {
  it('adds, edits and removes port rows by position', async () => {
    render(NetworkSection);
    const add = screen.getByRole('button', { name: 'Add port mapping' });
    await fireEvent.click(add);
    expect(lastUpdate()).toEqual({ ports: [{ host: '', container: '' }] });
    await fireEvent.input(screen.getByLabelText('Host port 1'), { target: { value: '8080' } });
    expect(lastUpdate()).toEqual({ ports: [{ host: '8080', container: '' }] });
    await fireEvent.click(add);
    await fireEvent.click(add);
    await fireEvent.input(screen.getByLabelText('Container port 3'), { target: { value: '80' } });

    await fireEvent.click(screen.getByRole('button', { name: 'Remove port mapping 2' }));
    expect(lastUpdate()).toEqual({
      ports: [
        { host: '8080', container: '' },
        { host: '', container: '80' },
      ],
    });
    expect(screen.getByLabelText<HTMLInputElement>('Container port 2').value).toBe('80');
  });

  it('writes the bind address alone', async () => {
    render(NetworkSection);
    await fireEvent.input(screen.getByLabelText('Bind address'), { target: { value: '0.0.0.0' } });
    expect(lastUpdate()).toEqual({ bind: '0.0.0.0' });
  });
});

describe('VolumesSection', () => {
  const volumes = [
    { source: '/a', dest: '/x', mode: 'ro' },
    { source: '/b', dest: '/y', mode: 'rw' },
    { source: '/c', dest: '/z', mode: 'ro' },
  ];

  it('removes the middle row, keeping the others in order', async () => {
    load({ volumes });
    render(VolumesSection);
    await fireEvent.click(screen.getByRole('button', { name: 'Remove volume mount 2' }));
    expect(lastUpdate()).toEqual({ volumes: [volumes[0], volumes[2]] });
    expect(screen.getByLabelText<HTMLInputElement>('Host path 2').value).toBe('/c');
    expect(screen.getByLabelText<HTMLSelectElement>('Mode 2').value).toBe('ro');
  });

  it('puts the picked folder into its row, and a cancelled picker changes nothing', async () => {
    load({ volumes });
    render(VolumesSection);
    pickFolder.mockResolvedValueOnce(null);
    await fireEvent.click(screen.getByRole('button', { name: 'Browse… for host folder 3' }));
    await vi.waitFor(() => expect(pickFolder).toHaveBeenCalled());
    expect(updateConfig).not.toHaveBeenCalled();

    pickFolder.mockResolvedValueOnce('/picked');
    await fireEvent.click(screen.getByRole('button', { name: 'Browse… for host folder 3' }));
    await vi.waitFor(() => expect(updateConfig).toHaveBeenCalled());
    expect(lastUpdate()).toEqual({ volumes: [volumes[0], volumes[1], { ...volumes[2], source: '/picked' }] });
  });

  it('adds a read-only row', async () => {
    render(VolumesSection);
    await fireEvent.click(screen.getByRole('button', { name: 'Add volume mount' }));
    expect(lastUpdate()).toEqual({ volumes: [{ source: '', dest: '', mode: 'ro' }] });
  });
});

describe.each([
  {
    section: EnvironmentSection,
    list: 'env',
    field: 'Variable name',
    noun: 'variables',
    add: 'Add environment variable',
    remove: 'Remove variable',
    title: 'Environment Variables',
    first: (n: number) => `KEY_${n}`,
    rows: (count: number) => ({
      env: Array.from({ length: count }, (_, n) => ({ key: `KEY_${n + 1}`, value: '', hidden: false })),
    }),
  },
  {
    section: NetworkSection,
    list: 'ports',
    field: 'Host port',
    noun: 'port mappings',
    add: 'Add port mapping',
    remove: 'Remove port mapping',
    title: 'Network',
    first: (n: number) => String(9000 + n),
    rows: (count: number) => ({
      ports: Array.from({ length: count }, (_, n) => ({ host: String(9000 + n + 1), container: '80' })),
    }),
  },
  {
    section: VolumesSection,
    list: 'volumes',
    field: 'Host path',
    noun: 'volume mounts',
    add: 'Add volume mount',
    remove: 'Remove volume mount',
    title: 'Volumes',
    first: (n: number) => `/srv/${n}`,
    rows: (count: number) => ({
      volumes: Array.from({ length: count }, (_, n) => ({ source: `/srv/${n + 1}`, dest: '/data', mode: 'ro' })),
    }),
  },
])('$title with a long list', ({ section, list, field, noun, add, remove, title, first, rows }) => {
  /** The first field of each row drawn, in the page's order, by its number. */
  function drawn(): number[] {
    return [...document.querySelectorAll(`[data-finding^="${list}-"]`)].map((element) =>
      Number(element.getAttribute('aria-label')?.slice(field.length + 1)),
    );
  }
  const numbers = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, n) => from + n);
  const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

  it('draws a page of rows in order, turns pages with the focus on the first row, and Tab goes on after them', async () => {
    load(rows(60));
    render(section);
    expect(drawn()).toEqual(numbers(1, 25));
    expect(screen.getByText(`1–25 of 60 ${noun}`)).toBeTruthy();
    expect(button(`Previous ${noun}`).disabled).toBe(true);

    await fireEvent.click(button(`Next ${noun}`));
    expect(drawn()).toEqual(numbers(26, 50));
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe(`${field} 26`));
    await fireEvent.click(button(`Next ${noun}`));
    expect(drawn()).toEqual(numbers(51, 60));
    expect(screen.getByText(`51–60 of 60 ${noun}`)).toBeTruthy();
    expect(button(`Next ${noun}`).disabled).toBe(true);

    // The last row's fields, then the page buttons, then the add button.
    const order = [
      screen.getByRole('button', { name: `${remove} 60` }),
      button(`Previous ${noun}`),
      button(`Next ${noun}`),
      button(add),
    ];
    for (const [n, element] of order.slice(1).entries()) {
      expect(order[n]!.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    }

    // Another launch starts at its first rows.
    currentLaunchName.set('other');
    flushSync();
    expect(drawn()).toEqual(numbers(1, 25));
  });

  it('adds on the last page, and a removed row gives the focus to the one taking its place', async () => {
    load(rows(50));
    render(section);
    await fireEvent.click(button(add));
    expect(drawn()).toEqual([51]);
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe(`${field} 51`));

    // The only row of the last page: the rows before it are drawn, the add button takes the focus.
    await fireEvent.click(button(`${remove} 51`));
    expect(drawn()).toEqual(numbers(26, 50));
    await vi.waitFor(() => expect(document.activeElement).toBe(button(add)));

    await fireEvent.click(button(`${remove} 26`));
    expect(drawn()).toEqual(numbers(26, 49));
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe(`${field} 26`));
    expect(screen.getByLabelText<HTMLInputElement>(`${field} 26`).value).toBe(first(27));
  });

  it("shows a row's finding under it on its page, and the summary turns to it", async () => {
    load(rows(60));
    launchFindings.set([{ field: list, index: 40, level: 'error', message: 'Not this one.' }]);
    render(section);
    render(PreflightSummary);
    expect(screen.getAllByText('Not this one.', { exact: false })).toHaveLength(1);

    await fireEvent.click(screen.getByRole('button', { name: `Error: ${title}: Not this one.` }));
    expect(drawn()).toEqual(numbers(26, 50));
    const row = screen.getByLabelText(`${field} 41`);
    await vi.waitFor(() => expect(document.activeElement).toBe(row));
    expect(row.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(row.getAttribute('aria-describedby') ?? '')?.textContent).toContain('Not this one.');
  });
});

describe('ProfilesSection', () => {
  it('says so when nothing was discovered, and where profiles are looked for', () => {
    render(ProfilesSection);
    expect(document.querySelector('.section-body p')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      "No profiles found. A profile is a folder named config.NAME (config.rust, say), looked for beside the launcher script, in ~/.pondrel and in this workspace's .pondrel folder.",
    );
  });

  it('shows badges on every name once one name has two scopes, and keeps undiscovered names', async () => {
    discoveredProfiles.set([
      { name: 'work', scope: 'global' },
      { name: 'home', scope: 'user' },
      { name: 'work', scope: 'project' },
    ]);
    load({ profiles: ['gone', 'work'] });
    render(ProfilesSection);
    expect(isChecked(screen.getByLabelText('work G/P'))).toBe(true);
    expect(isChecked(screen.getByLabelText('home U'))).toBe(false);
    expect(screen.queryByText('gone')).toBeNull();

    await fireEvent.click(screen.getByLabelText('work G/P'));
    expect(lastUpdate()).toEqual({ profiles: ['gone'] });
    await fireEvent.click(screen.getByLabelText('home U'));
    expect(lastUpdate()).toEqual({ profiles: ['gone', 'home'] });

    discoveredProfiles.set([{ name: 'home', scope: 'user' }]);
    flushSync();
    expect(screen.getByLabelText('home')).toBeTruthy();
    expect(document.querySelector('.scope-badge')).toBeNull();
  });
});

describe('ProfilesSection with many profiles', () => {
  it('draws a page at a time, keeps the order, and says how many the backend left out', async () => {
    discoveredProfiles.set(Array.from({ length: 250 }, (_, i) => ({ name: `p${i}`, scope: 'project' })));
    profilesNotShown.set(1234);
    render(ProfilesSection);
    const names = () => screen.getAllByRole('checkbox').map((box) => box.parentElement?.textContent?.trim());
    expect(names()).toHaveLength(100);
    expect(names()[0]).toBe('p0');
    await fireEvent.click(screen.getByRole('button', { name: 'Show more (150 not shown)' }));
    await vi.waitFor(() => expect(document.activeElement?.parentElement?.textContent?.trim()).toBe('p100'));
    await fireEvent.click(screen.getByRole('button', { name: 'Show more (50 not shown)' }));
    expect(names()).toHaveLength(250);
    expect(names()[249]).toBe('p249');
    expect(screen.queryByRole('button', { name: /Show more/ })).toBeNull();
    expect(screen.getByText(/1234 more profiles found but not offered/)).toBeTruthy();
  });
});

describe('EnvironmentSection', () => {
  it('masks a hidden value and flips the flag with the eye button', async () => {
    load({ env: [{ key: 'TOKEN', value: 's3cret', hidden: false }] });
    render(EnvironmentSection);
    const eye = screen.getByRole('button', { name: 'Hide value 1' });
    expect(eye.getAttribute('data-tooltip')).toBe('Hide value');
    expect(screen.getByLabelText('Variable value 1').getAttribute('type')).toBe('text');

    await fireEvent.click(eye);
    expect(lastUpdate()).toEqual({ env: [{ key: 'TOKEN', value: 's3cret', hidden: true }] });
    expect(screen.getByLabelText('Variable value 1').getAttribute('type')).toBe('password');
    const shown = screen.getByRole('button', { name: 'Show value 1' });
    expect(shown.getAttribute('data-tooltip')).toBe('Show value');
    expect(shown.querySelector('svg')).not.toBeNull();
  });

  it('the eye shows a hidden value in its field only: the record keeps it hidden', async () => {
    load({ env: [{ key: 'TOKEN', value: 's3cret', hidden: true }] });
    render(EnvironmentSection);
    const value = () => screen.getByLabelText('Variable value 1').getAttribute('type');
    expect(value()).toBe('password');

    await fireEvent.click(screen.getByRole('button', { name: 'Show value 1' }));
    expect(value()).toBe('text');
    await fireEvent.click(screen.getByRole('button', { name: 'Hide value 1' }));
    expect(value()).toBe('password');
    expect(updateConfig).not.toHaveBeenCalled();

    // Rows added or removed, or another launch on view: the values are masked again.
    await fireEvent.click(screen.getByRole('button', { name: 'Show value 1' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Add environment variable' }));
    expect(value()).toBe('password');
    await fireEvent.click(screen.getByRole('button', { name: 'Show value 1' }));
    currentLaunchName.set('other');
    flushSync();
    expect(value()).toBe('password');
  });

  it('a key typed into a secret hides its value and says so; typing on keeps Stop hiding', async () => {
    load({ env: [{ key: 'GITHUB_TOKE', value: 'ghp', hidden: false }] });
    render(EnvironmentSection);
    const note = 'Hidden as typed: GITHUB_TOKEN looks like a secret. The eye shows the value here.';

    await fireEvent.input(screen.getByLabelText('Variable name 1'), { target: { value: 'GITHUB_TOKEN' } });
    expect(lastUpdate()).toEqual({ env: [{ key: 'GITHUB_TOKEN', value: 'ghp', hidden: true }] });
    expect(screen.getByLabelText('Variable value 1').getAttribute('type')).toBe('password');
    expect(screen.getAllByText(note)).toHaveLength(2);

    await fireEvent.click(screen.getByRole('button', { name: 'Stop hiding value 1' }));
    await vi.waitFor(() =>
      expect(lastUpdate()).toEqual({ env: [{ key: 'GITHUB_TOKEN', value: 'ghp', hidden: false }] }),
    );
    expect(screen.queryByText(note)).toBeNull();
    await fireEvent.input(screen.getByLabelText('Variable name 1'), { target: { value: 'GITHUB_TOKEN2' } });
    expect(lastUpdate()).toEqual({ env: [{ key: 'GITHUB_TOKEN2', value: 'ghp', hidden: false }] });
  });

  it.each([
    { shared: false, answer: false, asked: 0, hidden: false },
    { shared: true, answer: false, asked: 1, hidden: true },
    { shared: true, answer: true, asked: 1, hidden: false },
  ])('Stop hiding, shared $shared, answered $answer: hidden $hidden', async ({ shared, answer, asked, hidden }) => {
    const dialogs = new FakeDialogs();
    dialogs.confirms = answer;
    new FixtureBackend({ save_launch: ({ ref, config }) => launchView(ref, config) }).install({ dialogs });
    currentLaunchShared.set(shared);
    load({ env: [{ key: 'TOKEN', value: 's3cret', hidden: true }] });
    render(EnvironmentSection);
    await fireEvent.click(screen.getByRole('button', { name: 'Stop hiding value 1' }));
    await vi.waitFor(() => expect(dialogs.questions).toHaveLength(asked));
    await vi.waitFor(() => expect(currentConfig.get().env[0]?.hidden).toBe(hidden));
  });

  it('warns once that a shared launch stores hidden values in the file: by the checks, under the row', () => {
    const warning = 'Shared launches are committed to git: hidden values are stored in the file.';
    load({ env: [{ key: 'TOKEN', value: 's3cret', hidden: true }] });
    currentLaunchShared.set(true);
    render(EnvironmentSection);
    expect(screen.queryByText(warning, { exact: false })).toBeNull();
    launchFindings.set([{ field: 'env', index: 0, level: 'warning', message: warning }]);
    flushSync();
    expect(screen.getAllByText(warning, { exact: false })).toHaveLength(1);
  });
});

describe('AdvancedSection', () => {
  it.each([
    { typed: '', stored: 10 },
    { typed: '0', stored: 10 },
    { typed: '250', stored: 250 },
    { typed: '-3', stored: 10 },
    { typed: '5000000000', stored: 4294967295 },
  ])('Log keep "$typed" stores $stored', async ({ typed, stored }) => {
    render(AdvancedSection);
    await fireEvent.input(screen.getByLabelText('Log keep'), { target: { value: typed } });
    expect(lastUpdate()).toEqual({ logKeep: stored });
  });

  it('browses for a shell script, starting in the workspace', async () => {
    currentWorkspace.set('/home/me/proj');
    render(AdvancedSection);
    pickFile.mockResolvedValueOnce('/home/me/init.sh');
    await fireEvent.click(screen.getByRole('button', { name: 'Browse for init script' }));
    await vi.waitFor(() => expect(updateConfig).toHaveBeenCalled());
    expect(pickFile).toHaveBeenCalledWith('Shell scripts', ['sh'], { folder: '/home/me/proj' });
    expect(lastUpdate()).toEqual({ initScript: '/home/me/init.sh' });
  });
});

describe('LaunchEditor', () => {
  const folding = [
    'Languages',
    'Docker & Caching',
    'Network',
    'Volumes',
    'Profiles',
    'Configuration',
    'Packages',
    'Environment Variables',
    'Advanced',
  ];

  beforeEach(() => {
    for (const section of Object.keys(sectionOpen) as (keyof typeof sectionOpen)[]) sectionOpen[section] = false;
  });

  it('shows the eleven sections in order, the nine folding ones closed and clean', () => {
    render(LaunchEditor);
    const titles = screen.getAllByRole('heading').map((heading) => heading.textContent?.trim());
    expect(titles).toEqual(['Agent & Command', 'Resources', ...folding]);
    for (const title of folding) {
      expect(screen.getByRole('button', { name: title }).getAttribute('aria-expanded')).toBe('false');
    }
    expect(document.querySelector('.dirty-dot')).toBeNull();
  });

  it('shows a dirty dot only on a closed folding section', async () => {
    render(LaunchEditor);
    updateConfig({ memory: '8g' });
    flushSync();
    expect(document.querySelector('.dirty-dot')).toBeNull();

    updateConfig({ bind: '0.0.0.0' });
    flushSync();
    const network = screen.getByRole('button', { name: /^Network/ });
    expect(network.querySelector('.dirty-dot')).not.toBeNull();
    await fireEvent.click(network);
    expect(network.getAttribute('aria-expanded')).toBe('true');
    expect(network.querySelector('.dirty-dot')).toBeNull();
  });

  it('keeps the open sections open when the editor is shown again', async () => {
    const first = render(LaunchEditor);
    await fireEvent.click(screen.getByRole('button', { name: 'Volumes' }));
    first.unmount();
    load({ agent: 'claude' });
    render(LaunchEditor);
    expect(screen.getByRole('button', { name: 'Volumes' }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('button', { name: 'Packages' }).getAttribute('aria-expanded')).toBe('false');
  });
});
