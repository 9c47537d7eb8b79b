import { describe, expect, it } from 'vitest';
import { GAP, MARGIN, placeTooltip } from './tooltip';

const viewport = { left: 0, top: 0, width: 720, height: 760 };
const bubble = { width: 200, height: 28 };

describe('placeTooltip', () => {
  it.each([
    {
      case: 'centred above in the open',
      anchor: { left: 300, top: 300, width: 80, height: 32 },
      below: false,
      shift: 0,
    },
    {
      case: 'at the left edge, shifted right',
      anchor: { left: 16, top: 300, width: 60, height: 32 },
      below: false,
      shift: MARGIN - (16 + 30 - 100),
    },
    {
      case: 'at the right edge, shifted left',
      anchor: { left: 680, top: 300, width: 32, height: 32 },
      below: false,
      shift: 720 - MARGIN - 200 - (696 - 100),
    },
    { case: 'at the top, flipped below', anchor: { left: 300, top: 12, width: 80, height: 32 }, below: true, shift: 0 },
    {
      case: 'just enough room above',
      anchor: { left: 300, top: 28 + GAP + MARGIN, width: 80, height: 32 },
      below: false,
      shift: 0,
    },
    {
      case: 'top-left corner: both',
      anchor: { left: 0, top: 0, width: 32, height: 32 },
      below: true,
      shift: MARGIN - (16 - 100),
    },
  ])('$case', ({ anchor, below, shift }) => {
    expect(placeTooltip(anchor, bubble, viewport)).toEqual({ below, shift });
  });

  it('starts a bubble wider than the window at the left margin', () => {
    const placement = placeTooltip(
      { left: 100, top: 300, width: 40, height: 32 },
      { width: 900, height: 28 },
      viewport,
    );
    expect(120 - 450 + placement.shift).toBe(MARGIN);
  });

  it('keeps inside a scrolling box that does not start at the window edge', () => {
    const box = { left: 20, top: 200, width: 680, height: 400 };
    expect(placeTooltip({ left: 24, top: 210, width: 40, height: 20 }, bubble, box)).toEqual({
      below: true,
      shift: 20 + MARGIN - (44 - 100),
    });
  });

  it('stays above in a window too short for either side when above has more room', () => {
    expect(
      placeTooltip({ left: 300, top: 20, width: 80, height: 10 }, bubble, { left: 0, top: 0, width: 720, height: 40 })
        .below,
    ).toBe(false);
  });
});
