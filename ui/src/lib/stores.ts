// The page's state by concern: the workspace (workspaceState) and the launch (launchState), each
// resettable by itself; notices keep theirs. Components read these stores; only the flows
// (workspaceFlows, launchFlows, startPage) change them.

export * from './launchState';
export * from './workspaceState';
