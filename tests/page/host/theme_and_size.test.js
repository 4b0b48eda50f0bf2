// The window's theme and size reach the page without a reload.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from './harness.js';

const prefersDark = (page) => page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches);

test('a theme switch of the window flips the page colour scheme in place', async (t) => {
  const host = await startHost(t, { theme: 'light' });
  const marker = await host.page.evaluate(() => (window.stillHere = Math.random()));
  assert.equal(await prefersDark(host.page), false);
  await host.windowHost('theme dark');
  await until(() => prefersDark(host.page), 'the dark scheme');
  await host.windowHost('theme light');
  await until(async () => !(await prefersDark(host.page)), 'the light scheme');
  assert.equal(await host.page.evaluate(() => window.stillHere), marker);
});

test('the page viewport is the window client area', async (t) => {
  const host = await startHost(t);
  await host.windowHost('resize 900 600');
  await until(
    async () => (await host.page.evaluate(() => `${innerWidth}x${innerHeight}`)) === '900x600',
    'a 900×600 viewport',
  );
});
