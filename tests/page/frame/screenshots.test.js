// Screenshots of the frame for a person to look at, in three languages, both themes, both layouts and at the
// usual and the minimum window size, each checked for sideways scrolling and overlap with the caption buttons.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { delay, startHost, until } from '../host/harness.js';
import { screenshot, snapshot, startFrame } from './snapshot.js';

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function check(host, name) {
  const found = await host.page.evaluate(() => {
    const box = (element) => {
      const rect = element.getBoundingClientRect();
      return { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom, width: rect.width };
    };
    const scroll = document.getElementById('pane-scroll');
    const header = [
      ...document.querySelectorAll('.brand, #sideToggle, #pane-title, #header-actions, body.top-nav .nav-tab'),
    ].filter((element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden');
    return {
      sideways: scroll.scrollWidth > scroll.clientWidth,
      caption: box(document.getElementById('win-caption-controls')),
      header: header.map((element) => ({ name: element.id || element.className, ...box(element) })),
    };
  });
  assert.equal(found.sideways, false, `${name}: the pane area scrolls sideways`);
  for (const part of found.header) {
    if (part.width > 0) assert.ok(!overlaps(part, found.caption), `${name}: ${part.name} overlaps the caption buttons`);
  }
  await screenshot(host, name);
}

for (const [locale, languages] of [
  ['en', ['en-US']],
  ['ja', ['ja-JP']],
  ['zh-Hans', ['zh-CN']],
]) {
  test(`the frame in ${locale}`, async (t) => {
    const host = await startFrame(startHost, until, t, { first: snapshot({ preferredLanguages: languages }) });
    for (const theme of ['light', 'dark']) {
      await host.windowHost(`theme ${theme}`);
      for (const [width, height] of [
        [780, 560],
        [700, 490],
      ]) {
        await host.windowHost(`resize ${width} ${height}`);
        await until(async () => (await host.page.evaluate(() => innerWidth)) === width, `width ${width}`);
        for (const layout of ['side', 'top']) {
          if ((await host.page.evaluate(() => document.body.className)) !== `${layout}-nav`) {
            await host.page.keyboard.press('Control+Shift+KeyS');
            await delay(450);
          }
          await delay(150);
          await check(host, `${locale}-${theme}-${layout}-${width}x${height}`);
        }
      }
    }
    if (locale === 'en') {
      for (const [digit, pane] of [
        ['1', 'connection'],
        ['2', 'pencil'],
        ['3', 'touch'],
        ['4', 'general'],
      ]) {
        await host.page.keyboard.press(`Control+Digit${digit}`);
        await delay(300);
        await check(host, `en-pane-${pane}`);
      }
    }
  });
}
