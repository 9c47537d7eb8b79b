import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, pickFile, pickFolder, setWindowTitle } from './bridge';

afterEach(() => {
  delete window.webkit;
  vi.unstubAllGlobals();
  sessionStorage.clear();
  window.history.replaceState({}, '', '/');
});

describe('in the window (WebKit message handler)', () => {
  let postMessage: ReturnType<typeof vi.fn<(message: string) => Promise<unknown>>>;
  beforeEach(() => {
    postMessage = vi.fn<(message: string) => Promise<unknown>>();
    window.webkit = { messageHandlers: { pondrel: { postMessage } } };
  });

  it('sends one JSON text per call and resolves with the value', async () => {
    postMessage.mockResolvedValueOnce({ workspaces: [], lastUsed: '' });
    await expect(invoke('load_workspaces')).resolves.toEqual({ workspaces: [], lastUsed: '' });
    postMessage.mockResolvedValueOnce(null);
    await expect(setWindowTitle('Api: dev - Pondrel')).resolves.toBeUndefined();
    postMessage.mockResolvedValueOnce('/picked/launcher.sh');
    await expect(pickFile('Scripts', ['sh', 'ps1'])).resolves.toBe('/picked/launcher.sh');

    expect(postMessage.mock.calls.map(([text]) => JSON.parse(text))).toEqual([
      { kind: 'command', name: 'load_workspaces', args: {} },
      { kind: 'service', name: 'set_title', args: { title: 'Api: dev - Pondrel' } },
      { kind: 'service', name: 'pick_file', args: { filterName: 'Scripts', extensions: ['sh', 'ps1'] } },
    ]);
    expect(typeof postMessage.mock.calls[0]![0]).toBe('string');
  });

  it('rejects with the error text, however WebKit wraps it', async () => {
    for (const rejection of [new Error('Launch name cannot be empty'), 'Launch name cannot be empty']) {
      postMessage.mockRejectedValueOnce(rejection);
      await expect(invoke('save_launch', { name: '' })).rejects.toBe('Launch name cannot be empty');
    }
  });

  it('gives null for a cancelled picker', async () => {
    for (const cancelled of [null, undefined]) {
      postMessage.mockResolvedValueOnce(cancelled);
      await expect(pickFolder()).resolves.toBeNull();
    }
  });
});

describe('under pondrel-serve (HTTP)', () => {
  function respond(status: number, body: string) {
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it('posts the call to /ipc with the token from the address, kept for reloads', async () => {
    window.history.replaceState({}, '', '/?token=abc123');
    const fetchMock = respond(200, '{"ok":true}');
    await expect(invoke('validate_workspace_path', { path: '/w' })).resolves.toBe(true);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('/ipc');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-Pondrel-Token']).toBe('abc123');
    expect(JSON.parse(init.body as string)).toEqual({
      kind: 'command',
      name: 'validate_workspace_path',
      args: { path: '/w' },
    });

    window.history.replaceState({}, '', '/');
    await invoke('load_workspaces');
    const [, again] = fetchMock.mock.calls[1]!;
    expect((again.headers as Record<string, string>)['X-Pondrel-Token']).toBe('abc123');
  });

  it.each([
    [200, '{"error":"Could not find pondrel launcher script"}', 'Could not find pondrel launcher script'],
    [403, '{"error":"refused: missing or wrong X-Pondrel-Token"}', 'refused: missing or wrong X-Pondrel-Token'],
    [404, 'Not found', 'request failed: 404'],
    [200, '{}', 'request failed: 200'],
  ])('rejects a %i answer %s with a text', async (status, body, text) => {
    respond(status, body);
    await expect(invoke('get_pondrel_script_path')).rejects.toBe(text);
  });

  it('answers null values as values', async () => {
    respond(200, '{"ok":null}');
    await expect(pickFolder()).resolves.toBeNull();
  });

  it('rejects with the text of a network failure', async () => {
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('Failed to fetch')));
    await expect(invoke('load_workspaces')).rejects.toBe('Failed to fetch');
  });
});
