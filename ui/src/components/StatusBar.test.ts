import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { resetServices } from '../lib/services';
import { engineStatus } from '../lib/status';
import { FixtureBackend } from '../lib/testing/fixtureBackend';
import StatusBar from './StatusBar.svelte';

let backend: FixtureBackend;

beforeEach(() => {
  engineStatus.set(null);
  backend = new FixtureBackend({
    diagnose_engine: { state: 'stopped', engine: 'docker', summary: 'The Docker daemon is not running.', fixes: [] },
    list_agents: { engines: [], agents: [], liveRuns: 0 },
  }).install();
});
afterEach(() => {
  cleanup();
  resetServices();
});

it('says "checking" until the first answer, asks why only once the engine is found stopped, and again on each answer', async () => {
  render(StatusBar);
  expect(screen.getByRole('status').textContent?.trim()).toBe('Checking container engine…');
  expect(screen.queryByText('Docker not running')).toBeNull();
  expect(backend.commands()).not.toContain('diagnose_engine');

  engineStatus.set({ running: false, engine: '', version: '', label: 'Docker not running' });
  await screen.findByRole('button', { name: 'Why?' });
  expect(screen.getByText('Docker not running')).toBeTruthy();
  expect(backend.callsOf('diagnose_engine')).toHaveLength(1);

  // "Check again" still finds it stopped: the help says again what is wrong now.
  engineStatus.set({ running: false, engine: '', version: '', label: 'Docker not running' });
  await vi.waitFor(() => expect(backend.callsOf('diagnose_engine')).toHaveLength(2));

  engineStatus.set({ running: true, engine: 'docker', version: '27.1.1', label: 'docker 27.1.1' });
  await vi.waitFor(() => expect(screen.queryByRole('button', { name: 'Why?' })).toBeNull());
  expect(screen.getByRole('status').textContent?.trim()).toBe('docker 27.1.1');
});
