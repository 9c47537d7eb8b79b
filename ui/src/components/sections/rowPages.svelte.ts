// Which page of each long list a section draws. A launch may hold a thousand variables, ports or
// mounts: a row costs the browser a few dozen elements, so a list drawn whole is slow to open and
// slows every key typed into it. Module state, like sectionOpen, so that the pre-flight summary
// and the add button can turn to the row they lead to.
import { currentLaunchName } from '../../lib/launchState';
import { currentWorkspace } from '../../lib/workspaceState';

/** Rows drawn at a time: about a window's height. */
export const ROWS_PER_PAGE = 25;

export type PagedList = 'env' | 'ports' | 'volumes';

const firstRow: Record<PagedList, number> = $state({ env: 0, ports: 0, volumes: 0 });

function isPaged(list: string): list is PagedList {
  return Object.hasOwn(firstRow, list);
}

function pageStart(index: number): number {
  return index - (index % ROWS_PER_PAGE);
}

/** The first row drawn of a list of `count`: its page's, or the last page's once the list is shorter. */
export function firstShown(list: PagedList, count: number): number {
  return Math.min(firstRow[list], pageStart(Math.max(0, count - 1)));
}

/** Turns `list` to the page holding row `index`; fields that are not paged lists are left alone. */
export function showRow(list: string, index: number): void {
  if (isPaged(list)) firstRow[list] = pageStart(Math.max(0, index));
}

// Another launch, or the same one opened again, starts at its first rows.
function firstPages(): void {
  for (const list of Object.keys(firstRow) as PagedList[]) firstRow[list] = 0;
}
currentLaunchName.subscribe(firstPages);
currentWorkspace.subscribe(firstPages);
