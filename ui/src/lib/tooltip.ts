// Keeps the style-drawn tooltips (app.css, [data-tooltip]) wholly inside the window and the
// scrolling box they sit in: before one shows, under the pointer or on keyboard focus, it is
// flipped below its element when there is no room above, and shifted sideways when centring
// would cut it off at an edge.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Placement {
  /** Whether the bubble goes below the element instead of above it. */
  below: boolean;
  /** Horizontal shift from the centred position, in pixels. */
  shift: number;
}

/** Space kept between the bubble and the element, and between the bubble and the window's edge. */
export const GAP = 6;
export const MARGIN = 4;

/** Where the bubble goes for an element at `anchor`, to lie wholly inside `bounds`. */
export function placeTooltip(anchor: Box, bubble: { width: number; height: number }, bounds: Box): Placement {
  const roomAbove = anchor.top - bounds.top - GAP - MARGIN;
  const roomBelow = bounds.top + bounds.height - (anchor.top + anchor.height) - GAP - MARGIN;
  const below = bubble.height > roomAbove && roomBelow > roomAbove;

  const centredLeft = anchor.left + anchor.width / 2 - bubble.width / 2;
  const maxLeft = bounds.left + bounds.width - MARGIN - bubble.width;
  // A bubble wider than the bounds starts at their left margin.
  const left = Math.max(bounds.left + MARGIN, Math.min(centredLeft, maxLeft));
  return { below, shift: Math.round(left - centredLeft) };
}

/** The part of the window where a bubble of `element` can be seen: scrolling boxes clip it. */
function visibleBounds(element: HTMLElement): Box {
  let left = 0;
  let top = 0;
  let right = document.documentElement.clientWidth;
  let bottom = document.documentElement.clientHeight;
  for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
    const style = getComputedStyle(box);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const rect = box.getBoundingClientRect();
    left = Math.max(left, rect.left);
    top = Math.max(top, rect.top);
    right = Math.min(right, rect.right);
    bottom = Math.min(bottom, rect.bottom);
  }
  return { left, top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

function pixels(value: string): number {
  const number = Number.parseFloat(value);
  return Number.isFinite(number) ? number : 0;
}

/** Places the tooltip of `element` for the window as it is now. */
export function placeTooltipOf(element: HTMLElement): void {
  if (!element.dataset.tooltip) return;
  // The bubble is laid out while hidden, so its size can be read before it shows.
  const style = getComputedStyle(element, '::after');
  const bubble = { width: pixels(style.width), height: pixels(style.height) };
  const rect = element.getBoundingClientRect();
  const placement = placeTooltip(
    { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
    bubble,
    visibleBounds(element),
  );
  element.toggleAttribute('data-tooltip-below', placement.below);
  element.style.setProperty('--tooltip-shift', `${placement.shift}px`);
}

function placeFor(event: Event): void {
  if (!(event.target instanceof Element)) return;
  // Every tooltip the target sits in may show: a wrapper's as well as the target's own.
  for (let element = event.target.closest<HTMLElement>('[data-tooltip]'); element;) {
    placeTooltipOf(element);
    element = element.parentElement?.closest<HTMLElement>('[data-tooltip]') ?? null;
  }
}

/** Places tooltips as the pointer or the focus reaches them; returns the way to stop. */
export function placeTooltips(root: Document = document): () => void {
  root.addEventListener('pointerover', placeFor, true);
  root.addEventListener('focusin', placeFor, true);
  return () => {
    root.removeEventListener('pointerover', placeFor, true);
    root.removeEventListener('focusin', placeFor, true);
  };
}
