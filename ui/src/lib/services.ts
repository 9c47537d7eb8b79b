// What the page's flows reach outside the page: the backend's commands, the message boxes, the
// file choosers and the window's title. One place replaces them, so that tests run the flows and components
// against a fake backend and fake dialogs.

import * as bridge from './bridge';
import { resetBackend, useBackend, type Backend } from './commands';
import { messageBoxes, type Dialogs } from './dialogs';

export interface PageServices {
  /** Answers the commands; left out, the window (or pondrel-serve) does. */
  backend?: Backend;
  dialogs: Dialogs;
  /** The window's folder and file choosers; see bridge.pickFolder and bridge.pickFile. */
  pickFolder: typeof bridge.pickFolder;
  pickFile: typeof bridge.pickFile;
  setWindowTitle(title: string): Promise<void>;
  /** A desktop notice that a run ended; see bridge.notifyRunEnded. */
  notifyRunEnded(runId: string, title: string, body: string): Promise<boolean>;
  /** Whether the user is looking at the window. */
  windowFocused(): boolean;
}

const pageServices: PageServices = {
  dialogs: messageBoxes,
  pickFolder: (start) => bridge.pickFolder(start),
  pickFile: (filterName, extensions, start) => bridge.pickFile(filterName, extensions, start),
  setWindowTitle: (title) => bridge.setWindowTitle(title),
  notifyRunEnded: (runId, title, body) => bridge.notifyRunEnded(runId, title, body),
  windowFocused: () => document.hasFocus(),
};

let services: PageServices = pageServices;

/** Replaces some of the services (tests); `resetServices` brings the page's own back. */
export function useServices(replacement: Partial<PageServices>): void {
  services = { ...pageServices, ...replacement };
  // The commands keep their backend themselves; this is the only place that hands it over.
  if (services.backend) useBackend(services.backend);
  else resetBackend();
}

export function resetServices(): void {
  services = pageServices;
  resetBackend();
}

/** The message boxes every flow and component asks through, never the browser's own. */
export const dialogs: Dialogs = {
  confirm: (...args) => services.dialogs.confirm(...args),
  tell: (...args) => services.dialogs.tell(...args),
  prompt: (...args) => services.dialogs.prompt(...args),
};

export function pickFolder(start?: bridge.PickStart): Promise<string | null> {
  return services.pickFolder(start);
}

export function pickFile(filterName: string, extensions: string[], start?: bridge.PickStart): Promise<string | null> {
  return services.pickFile(filterName, extensions, start);
}

export function setWindowTitle(title: string): Promise<void> {
  return services.setWindowTitle(title);
}

export function notifyRunEnded(runId: string, title: string, body: string): Promise<boolean> {
  return services.notifyRunEnded(runId, title, body);
}

export function windowFocused(): boolean {
  return services.windowFocused();
}
