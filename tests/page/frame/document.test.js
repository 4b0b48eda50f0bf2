// The real page's frame: its document, the locale chosen once, the colour schemes and the caption buttons.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { screenshot, snapshot, startFrame } from './snapshot.js';

test('the document carries its policy, title, tabs and caption buttons', async (t) => {
  const host = await startHost(t, { program: 'settings-scripted-host' });
  const before = await host.page.evaluate(() => ({
    charset: document.characterSet,
    scheme: document.querySelector('meta[name="color-scheme"]').content,
    csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
    title: document.title,
    body: document.body.className,
    lang: document.documentElement.lang,
    captionHidden: document.getElementById('win-caption-controls').hidden,
  }));
  assert.deepEqual(before, {
    charset: 'UTF-8',
    scheme: 'light dark',
    csp:
      "default-src 'none'; script-src 'self' tessaline:; style-src 'self' tessaline: 'unsafe-inline'; " +
      "img-src 'self' tessaline: data:; base-uri 'none'",
    title: 'Tessaline',
    body: 'side-nav',
    lang: 'en',
    captionHidden: true,
  });
  host.post('stateSnapshot', snapshot());
  await until(() => host.page.evaluate(() => !document.getElementById('win-caption-controls').hidden), 'the caption');
  const after = await host.page.evaluate(() => ({
    tabs: [...document.querySelectorAll('.sidebar-nav .nav-tab')].map((tab) => [
      tab.dataset.pane,
      tab.querySelector('svg')?.dataset.icon,
      tab.textContent.trim(),
    ]),
    panes: [...document.querySelectorAll('#pane-scroll > .pane')].map((pane) => [pane.id, pane.hidden]),
    root: [...document.documentElement.classList].sort(),
    captions: [...document.querySelectorAll('.win-caption-controls button')].map((button) => [
      button.dataset.window,
      button.querySelector('svg')?.dataset.icon,
      button.getAttribute('aria-label'),
    ]),
    toggle: document.getElementById('sideToggle').title,
    search: document.getElementById('topSearchBtn').title,
    placeholder: document.getElementById('quick-search-input').placeholder,
    brand: [document.getElementById('productIcon').naturalWidth > 0, document.querySelector('.brand').textContent.trim()],
    header: document.querySelector('header').getBoundingClientRect().height,
    toggleLeft: document.getElementById('sideToggle').getBoundingClientRect().left,
  }));
  assert.deepEqual(after, {
    tabs: [
      ['connection', 'tablet', 'Connection'],
      ['pencil', 'pencil', 'Pencil'],
      ['touch', 'touch', 'Touch'],
      ['general', 'adjustments', 'General'],
    ],
    panes: [
      ['connection', false],
      ['pencil', true],
      ['touch', true],
      ['general', true],
    ],
    root: ['win-titlebar'],
    captions: [
      ['minimize', 'minimize', 'Minimize'],
      ['toggleMaximize', 'maximize', 'Maximize'],
      ['close', 'close', 'Close'],
    ],
    toggle: 'Hide sidebar (Ctrl+Shift+S)',
    search: 'Search Settings (Ctrl+K)',
    placeholder: 'Search settings…',
    brand: [true, 'Tessaline'],
    header: 40,
    toggleLeft: 16,
  });
});

test('the locale is chosen once, from the first snapshot', async (t) => {
  const host = await startFrame(startHost, until, t, { first: snapshot('japanese') });
  const read = () =>
    host.page.evaluate(() => ({
      lang: document.documentElement.lang,
      tab: document.querySelector('[data-pane="general"] .nav-label').textContent,
      title: document.getElementById('pane-title').textContent,
      toggle: document.getElementById('sideToggle').title,
    }));
  const japanese = { lang: 'ja', tab: '一般', title: '接続', toggle: 'サイドバーを隠す（Ctrl+Shift+S）' };
  assert.deepEqual(await read(), japanese);
  host.post('stateSnapshot', snapshot('german'));
  host.post('navigatePane', { pane: 'general' });
  await until(async () => (await read()).title === '一般', 'the General pane');
  assert.deepEqual(await read(), { ...japanese, title: '一般' });
});

test('the colour schemes follow the window theme', async (t) => {
  const host = await startFrame(startHost, until, t, { theme: 'light' });
  const colours = () =>
    host.page.evaluate(() => {
      const style = getComputedStyle(document.documentElement);
      return ['--bg', '--card', '--text-primary', '--accent', '--region'].map((name) => style.getPropertyValue(name).trim());
    });
  assert.deepEqual(await colours(), ['#f4f4f6', '#ffffff', '#1b1b1f', '#0066cc', '#1473d8']);
  await screenshot(host, 'light');
  await host.windowHost('theme dark');
  await until(async () => (await colours())[0] === '#1a1a1e', 'the dark colours');
  assert.deepEqual(await colours(), ['#1a1a1e', '#232327', '#f2f2f5', '#2563eb', '#73afff']);
  await screenshot(host, 'dark');

  const close = host.page.locator('.win-caption-controls [data-window="close"]');
  await close.hover();
  await until(
    () => close.evaluate((button) => getComputedStyle(button).backgroundColor === 'rgb(196, 43, 28)'),
    'the close button hover',
  );
  assert.equal(await close.evaluate((button) => getComputedStyle(button).color), 'rgb(255, 255, 255)');
});

test('below 800 pixels the update pill shows its icon only', async (t) => {
  const host = await startFrame(startHost, until, t);
  await host.page.evaluate(() => {
    document.getElementById('update-pill-label').textContent = 'Update';
    document.getElementById('update-pill').hidden = false;
  });
  const label = () => host.page.evaluate(() => getComputedStyle(document.getElementById('update-pill-label')).display);
  for (const [width, display] of [
    [900, 'block'],
    [799, 'none'],
    [800, 'block'],
    [700, 'none'],
  ]) {
    await host.windowHost(`resize ${width} 560`);
    await until(async () => (await host.page.evaluate(() => innerWidth)) === width, `width ${width}`);
    assert.equal(await label(), display, `at ${width}`);
  }
  await host.windowHost('resize 900 560');
  await host.page.keyboard.press('Control+Shift+KeyS');
  await until(async () => (await label()) === 'none', 'the icon only in the top layout');
});
