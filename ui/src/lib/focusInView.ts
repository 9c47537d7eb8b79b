// The editor's scrolling box shrinks when the findings above the action bar grow as the user
// types; the field being typed in must not end up under them.

/** Keeps the focused element inside `box` in view each time `box` changes size; returns the stop. */
export function keepFocusInView(box: HTMLElement): () => void {
  const observer = new ResizeObserver(() => {
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused !== box && box.contains(focused)) {
      focused.scrollIntoView({ block: 'nearest' });
    }
  });
  observer.observe(box);
  return () => observer.disconnect();
}
