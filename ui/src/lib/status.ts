// What the page knows about its environment: the container engine's state and the launcher's
// version, both asked for at start-up.

import { Store } from './store';
import type { EngineStatus } from './types';

export const engineStatus = new Store<EngineStatus>({ running: false, engine: '', version: '' });
export const pondrelVersion = new Store<string>('unknown');
