// Screenshots of the frame for a person to look at, in three languages, both themes, both layouts and at the
// usual and the minimum window size, each checked for sideways scrolling and overlap with the caption buttons.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { screenshot, snapshot, startFrame, untilAtRest } from './snapshot.js';

// The layout asked for, with the morph and the pill's slide over and the strip fitted.
async function settled(host, layout) {
  await until(() => host.page.evaluate((wanted) => document.body.className === wanted, layout), layout);
  await untilAtRest(host, until, `${layout} at rest`);
}

async function scheme(host, theme) {
  await host.windowHost(`theme ${theme}`);
  await until(
    () => host.page.evaluate((dark) => matchMedia('(prefers-color-scheme: dark)').matches === dark, theme === 'dark'),
    `the ${theme} scheme`,
  );
}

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

// East Asian labels are drawn by a font that has them. Chromium charges a character no font has to the first
// font of the stack (as its missing-glyph box), so a Han, kana or Hangul character must come from a CJK font.
const eastAsian = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/gu;

async function checkGlyphs(host, name) {
  const session = await host.context.newCDPSession(host.page);
  try {
    await session.send('DOM.enable');
    await session.send('CSS.enable');
    const { root } = await session.send('DOM.getDocument', { depth: -1 });
    for (const selector of ['.nav-label', '#pane-title', '#quick-search-input']) {
      const { nodeIds } = await session.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
      for (const [index, nodeId] of nodeIds.entries()) {
        const text = await host.page.evaluate(
          ([wanted, at]) => {
            const element = document.querySelectorAll(wanted)[at];
            return element.getClientRects().length ? element.textContent : '';
          },
          [selector, index],
        );
        const wanted = (text.match(eastAsian) ?? []).length;
        if (wanted === 0) continue;
        const { fonts } = await session.send('CSS.getPlatformFontsForNode', { nodeId });
        const drawn = fonts.filter((font) => /CJK/.test(font.familyName)).reduce((sum, font) => sum + font.glyphCount, 0);
        assert.ok(drawn >= wanted, `${name}: "${text}" is drawn with ${JSON.stringify(fonts)}`);
      }
    }
  } finally {
    await session.detach().catch(() => {});
  }
}

for (const [locale, fixture] of [
  ['en', 'english'],
  ['ja', 'japanese'],
  ['zh-Hans', 'chinese'],
]) {
  test(`the frame in ${locale}`, async (t) => {
    const host = await startFrame(startHost, until, t, { first: snapshot(fixture) });
    for (const theme of ['light', 'dark']) {
      await scheme(host, theme);
      for (const [width, height] of [
        [780, 560],
        [700, 490],
      ]) {
        await host.windowHost(`resize ${width} ${height}`);
        await until(async () => (await host.page.evaluate(() => innerWidth)) === width, `width ${width}`);
        for (const layout of ['side', 'top']) {
          if ((await host.page.evaluate(() => document.body.className)) !== `${layout}-nav`) {
            await host.page.keyboard.press('Control+Shift+KeyS');
          }
          await settled(host, `${layout}-nav`);
          await check(host, `${locale}-${theme}-${layout}-${width}x${height}`);
          if (theme === 'light' && width === 780) await checkGlyphs(host, `${locale}-${layout}`);
        }
      }
    }
    // Each pane in both schemes, at the usual size with the sidebar.
    await host.windowHost('resize 780 560');
    if ((await host.page.evaluate(() => document.body.className)) !== 'side-nav') {
      await host.page.keyboard.press('Control+Shift+KeyS');
    }
    await settled(host, 'side-nav');
    for (const theme of locale === 'en' ? ['light', 'dark'] : []) {
      await scheme(host, theme);
      for (const [digit, pane] of [
        ['1', 'connection'],
        ['2', 'pencil'],
        ['3', 'touch'],
        ['4', 'general'],
      ]) {
        await host.page.keyboard.press(`Control+Digit${digit}`);
        await until(
          () => host.page.evaluate((id) => !document.getElementById(id).hidden, pane),
          `the ${pane} pane`,
        );
        await untilAtRest(host, until, `the ${pane} pane at rest`);
        await check(host, `en-${theme}-pane-${pane}`);
      }
    }
  });
}
