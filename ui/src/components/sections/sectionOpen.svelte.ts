// Which folding sections are open. Module state, so it outlives the editor's components:
// a section stays open or closed across changes of launch and workspace until the page reloads.
import type { FoldingSection } from '../../lib/sectionDirty';

export const sectionOpen: Record<FoldingSection, boolean> = $state({
  languages: false,
  dockerCaching: false,
  network: false,
  volumes: false,
  profiles: false,
  configuration: false,
  packages: false,
  environment: false,
  advanced: false,
});
