// Every tooltip of the editor, shown under the pointer, lies wholly inside the window and inside
// the scrolling content when it belongs to it: none is cut off at an edge.

import type { Page } from '@playwright/test';
import { expect, test } from './harness';
import { freePort } from './ports';
import { stubbedServe } from './stubs';

interface Bubble {
  text: string;
  visible: boolean;
  left: number;
  top: number;
  right: number;
  bottom: number;
  /** What the bubble must lie in: the window, or the content's visible box. */
  bounds: { left: number; top: number; right: number; bottom: number };
}

function bubbleOf(page: Page, index: number): Promise<Bubble> {
  return page
    .locator('[data-tooltip]')
    .nth(index)
    .evaluate((element) => {
      const style = getComputedStyle(element, '::after');
      const rect = element.getBoundingClientRect();
      const shift = new DOMMatrixReadOnly(style.transform === 'none' ? undefined : style.transform);
      const left = rect.left + element.clientLeft + parseFloat(style.left) + shift.m41;
      const top = rect.top + element.clientTop + parseFloat(style.top) + shift.m42;
      const content = element.closest('.content')?.getBoundingClientRect();
      const window = {
        left: 0,
        top: 0,
        right: document.documentElement.clientWidth,
        bottom: document.documentElement.clientHeight,
      };
      return {
        text: element.getAttribute('data-tooltip') ?? '',
        visible: style.visibility === 'visible',
        left,
        top,
        right: left + parseFloat(style.width),
        bottom: top + parseFloat(style.height),
        bounds: content
          ? { left: content.left, top: content.top, right: content.right, bottom: content.bottom }
          : window,
      };
    });
}

for (const width of [720, 560]) {
  test(`every tooltip lies inside the window, ${width} px wide`, async ({ page, serve }) => {
    await page.setViewportSize({ width, height: 760 });
    const app = await serve(
      stubbedServe({
        workspace: {
          '.pondrel/local/launches/default.conf': `agent claude\nport ${await freePort()}:80\nvolume /srv:/data:ro\n`,
        },
      }),
    );
    await page.goto(app.url);
    await expect(page.locator('.status-right')).toContainText('Pondrel v');
    for (const header of await page.locator('.section-header').all()) await header.click();
    await page.getByRole('button', { name: 'Add environment variable' }).click();

    const tooltips = page.locator('[data-tooltip]');
    const count = await tooltips.count();
    expect(count).toBeGreaterThanOrEqual(20);
    const outside: string[] = [];
    for (let index = 0; index < count; index++) {
      const element = tooltips.nth(index);
      await element.scrollIntoViewIfNeeded();
      await element.hover();
      const bubble = await bubbleOf(page, index);
      expect(bubble.visible, bubble.text).toBe(true);
      const { bounds } = bubble;
      if (
        bubble.left < bounds.left ||
        bubble.right > bounds.right ||
        bubble.top < bounds.top ||
        bubble.bottom > bounds.bottom
      ) {
        outside.push(`${bubble.text}: ${JSON.stringify(bubble)}`);
      }
    }
    expect(outside).toEqual([]);
  });
}
