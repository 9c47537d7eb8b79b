// Keeps the style-drawn tooltips (app.css, [data-tooltip]) wholly inside the window: before one
// shows, under the pointer or on keyboard focus, it is flipped below its element when there is
// no room above, and shifted sideways when centring would cut it off at an edge.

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

export function placeTooltip(anchor: Box, bubble: { width: number; height: number }, viewport: { width: number; height: number }): Placement {
  const roomAbove = anchor.top - GAP - MARGIN;
  const roomBelow = viewport.height - (anchor.top + anchor.height) - GAP - MARGIN;
  const below = bubble.height > roomAbove && roomBelow > roomAbove;

  const centredLeft = anchor.left + anchor.width / 2 - bubble.width / 2;
  const maxLeft = viewport.width - MARGIN - bubble.width;
  // A bubble wider than the window starts at its left margin.
  const left = Math.max(MARGIN, Math.min(centredLeft, maxLeft));
  return { below, shift: Math.round(left - centredLeft) };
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
    { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight },
  );
  element.toggleAttribute('data-tooltip-below', placement.below);
  element.style.setProperty('--tooltip-shift', `${placement.shift}px`);
}

function placeFor(event: Event): void {
  if (!(event.target instanceof Element)) return;
  // Every tooltip the target sits in may show: a wrapper's as well as the target's own.
  for (let element = event.target.closest<HTMLElement>('[data-tooltip]'); element; ) {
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
