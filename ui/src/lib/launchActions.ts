// What the action bar and its dialogs do with the selected launch: run it, show its command
// line, clear the launcher's caches. Each asks for the launcher script's path first, because
// the launcher may have been installed or moved since the last action.

import * as bridge from './bridge';
import type { Args } from './bridge';
import { currentConfig, currentLaunchName, currentWorkspace, flushSave } from './stores';
import type { EngineStatus } from './types';

export interface ActionServices {
  invoke<T = unknown>(command: string, args?: Args): Promise<T>;
  alert(message: string): void;
  flushSave(): Promise<void>;
}

const pageServices: ActionServices = {
  invoke: (command, args) => bridge.invoke(command, args),
  alert: (message) => window.alert(message),
  flushSave,
};

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function scriptPath(services: ActionServices): Promise<string> {
  return services.invoke<string>('get_pondrel_script_path');
}

/** The launch as the editor holds it, unsaved edits included. */
function selectedLaunch(): Args {
  return {
    workspace: currentWorkspace.get(),
    launchName: currentLaunchName.get(),
    config: currentConfig.get(),
  };
}

/** Run and Rebuild: the launch file is written first, so the launcher reads what the editor shows. */
export async function runLaunch(rebuild: boolean, services: ActionServices = pageServices): Promise<void> {
  await services.flushSave();
  try {
    const path = await scriptPath(services);
    await services.invoke('run_in_terminal', { scriptPath: path, ...selectedLaunch(), rebuild });
  } catch (error) {
    services.alert(`Failed to launch: ${errorText(error)}`);
  }
}

/** The launcher command line of the launch as edited (nothing is saved), or null after an alert. */
export async function commandLine(services: ActionServices = pageServices): Promise<string | null> {
  try {
    const path = await scriptPath(services);
    return await services.invoke<string>('build_command_line', { scriptPath: path, ...selectedLaunch() });
  } catch (error) {
    services.alert(`Error: ${errorText(error)}`);
    return null;
  }
}

export type ClearResult = { success: string } | { error: string };

export const CLEARED_MESSAGE = 'Cache cleared successfully.';

/** A clean for the current workspace, or for all of them; the launcher's output or the error. */
export async function clearCache(global: boolean, services: ActionServices = pageServices): Promise<ClearResult> {
  try {
    const path = await scriptPath(services);
    const output = await services.invoke<string>('run_clean', {
      scriptPath: path,
      global,
      workspace: currentWorkspace.get(),
    });
    return { success: output || CLEARED_MESSAGE };
  } catch (error) {
    return { error: errorText(error) };
  }
}

/** Ctrl+Enter, or Cmd+Enter on a Mac keyboard. */
export function isRunShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return event.key === 'Enter' && (event.ctrlKey || event.metaKey);
}

export function runTooltip(engineRunning: boolean): string {
  return engineRunning ? 'Ctrl+Enter' : 'Docker/Podman is not running';
}

export function engineLabel(status: EngineStatus): string {
  return status.running ? `${status.engine} ${status.version}` : 'Docker not running';
}
