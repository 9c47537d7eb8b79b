// The page's only way to the backend: named commands with JSON arguments, and the window
// shell's services. Two transports, chosen at run time: the WebKit message handler inside the
// window, HTTP when the page is served by pondrel-serve. Nothing else knows which one is used.

import { errorText } from './errorText';

export type Args = Record<string, unknown>;

interface Envelope {
  kind: 'command' | 'service';
  name: string;
  args: Args;
}

interface WebKitHandler {
  postMessage(message: string): Promise<unknown>;
}

/** What the window shell asks of the page. */
export interface ShellRequests {
  /** The window is closing: write what waits to be written. */
  beforeClose(): Promise<void>;
  /** Another start of the app named this folder: open it as if chosen with Browse. */
  openFolder(path: string): Promise<void>;
  /** Another start of the app named a folder that cannot be opened: say why. */
  folderNotOpened(problem: string): Promise<void>;
  /** Ctrl+N in the window: start a new launch, as the launch bar's "+" does. */
  newLaunch(): Promise<void>;
  /** Ctrl+, or the primary menu: open Preferences. */
  showPreferences(): Promise<void>;
  /** A run's desktop notice was clicked: show that run in the Runs dialog. */
  showRun(runId: string): Promise<void>;
  /** Help, where the desktop has no viewer for manual pages: show the manual in the window. */
  showManual(): Promise<void>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { pondrel?: WebKitHandler } };
    pondrelShell?: ShellRequests;
  }
}

function webkitHandler(): WebKitHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.pondrel;
}

const TOKEN_KEY = 'pondrel-token';

function httpToken(): string {
  const fromUrl = new URLSearchParams(window.location.search).get('token');
  if (fromUrl) {
    sessionStorage.setItem(TOKEN_KEY, fromUrl);
    return fromUrl;
  }
  return sessionStorage.getItem(TOKEN_KEY) ?? '';
}

async function send(envelope: Envelope): Promise<unknown> {
  const handler = webkitHandler();
  if (handler) {
    try {
      return await handler.postMessage(JSON.stringify(envelope));
    } catch (error) {
      throw errorText(error);
    }
  }
  let response: Response;
  try {
    response = await fetch('/ipc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pondrel-Token': httpToken() },
      body: JSON.stringify(envelope),
    });
  } catch (error) {
    throw errorText(error);
  }
  const body = (await response.json().catch(() => null)) as { ok?: unknown; error?: string } | null;
  if (body && typeof body.error === 'string') throw body.error;
  if (!response.ok || !body || !('ok' in body)) throw `request failed: ${response.status}`;
  return body.ok;
}

/** Calls a backend command; resolves to its value or rejects with its error text. */
export function invoke<T = unknown>(command: string, args: Args = {}): Promise<T> {
  return send({ kind: 'command', name: command, args }) as Promise<T>;
}

/** Where a picker opens: a folder, a file in it offered first, and whether dot files show. */
export interface PickStart {
  folder?: string;
  offer?: string;
  showHidden?: boolean;
}

/** The native folder picker: one existing directory, or null when cancelled. */
export async function pickFolder(start: PickStart = {}): Promise<string | null> {
  return ((await send({ kind: 'service', name: 'pick_folder', args: { ...start } })) as string | null) ?? null;
}

/** The native file picker with one named extension filter, or null when cancelled. */
export async function pickFile(
  filterName: string,
  extensions: string[],
  start: PickStart = {},
): Promise<string | null> {
  const picked = await send({ kind: 'service', name: 'pick_file', args: { filterName, extensions, ...start } });
  return (picked as string | null) ?? null;
}

/** Pickers for the workspace's own files start in it; none is open on the welcome screen. */
export function inWorkspace(workspace: string): PickStart {
  return workspace ? { folder: workspace } : {};
}

/** Sets the main window's title. */
export async function setWindowTitle(title: string): Promise<void> {
  await send({ kind: 'service', name: 'set_title', args: { title } });
}

/**
 * A desktop notice that a run ended, whose click opens it in the Runs dialog (ShellRequests.showRun);
 * the window sends it only while it is not the active one. Resolves to whether it was sent.
 */
export async function notifyRunEnded(runId: string, title: string, body: string): Promise<boolean> {
  return (await send({ kind: 'service', name: 'notify_run_ended', args: { runId, title, body } })) === true;
}

/** Answers the window shell's requests until the returned function is called. */
export function answerShellRequests(requests: ShellRequests): () => void {
  window.pondrelShell = requests;
  return () => {
    if (window.pondrelShell === requests) delete window.pondrelShell;
  };
}
