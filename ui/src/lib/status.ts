// What the page knows about its environment: the container engine's state and the launcher's
// version, both asked for at start-up.

import { Store } from './store';
import type { EngineStatus } from './types';

/** null until the first probe answers: the engine is neither running nor stopped yet. */
export const engineStatus = new Store<EngineStatus | null>(null);
export const pondrelVersion = new Store<string>('unknown');
/** No launcher was found: the status bar offers to choose one instead of showing a version. */
export const launcherMissing = new Store<boolean>(false);
