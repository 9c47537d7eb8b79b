// Whether the user can see the window and works in it. The page's polls ask only then: a window
// in the background costs nothing, and coming back to it asks at once.

export function pageWatched(): boolean {
  return document.visibilityState === 'visible' && document.hasFocus();
}

/** Calls `changed` on every focus, blur and visibility change; returns the function that stops it. */
export function onWatchChange(changed: () => void): () => void {
  window.addEventListener('focus', changed);
  window.addEventListener('blur', changed);
  document.addEventListener('visibilitychange', changed);
  return () => {
    window.removeEventListener('focus', changed);
    window.removeEventListener('blur', changed);
    document.removeEventListener('visibilitychange', changed);
  };
}
