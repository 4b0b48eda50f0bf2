// The page's bridge in both directions.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { delay, startHost, until } from './harness.js';

test('postNative reaches the program as a page message, windowControl as a window control', async (t) => {
  const host = await startHost(t);
  await host.page.evaluate(() => window.fixture.bridge.postNative('pane', { id: 'touch' }));
  const pane = await host.next((e) => e.event === 'pageMessage' && e.action === 'pane', 'the pane message');
  assert.deepEqual(pane.payload, { id: 'touch' });

  await host.page.evaluate(() => window.fixture.bridge.postNative('check'));
  const check = await host.next((e) => e.event === 'pageMessage' && e.action === 'check', 'the check message');
  assert.deepEqual(check.payload, {});

  await host.page.evaluate(() => window.fixture.bridge.windowControl('minimize'));
  await host.next((e) => e.event === 'windowControl' && e.action === 'minimize', 'the window control');
  await until(async () => (await host.dump()).minimized === true, 'the window to be minimised');
});

test('connect says ready once and hands the page every event of version 1 only', async (t) => {
  const host = await startHost(t);
  assert.equal(host.printed((e) => e.action === 'ready').length, 1);
  host.post('navigatePane', { pane: 'touch' });
  host.post('pencilSaved', { saved: true });
  await until(async () => (await host.page.evaluate(() => window.fixture.received.length)) === 2, 'two events');
  await host.dispatch({ version: 2, event: 'navigatePane', data: { pane: 'general' } });
  await host.dispatch({ event: 'navigatePane', data: { pane: 'general' } });
  await delay(100);
  assert.deepEqual(await host.page.evaluate(() => window.fixture.received), [
    { event: 'navigatePane', data: { pane: 'touch' } },
    { event: 'pencilSaved', data: { saved: true } },
  ]);
  assert.equal(host.printed((e) => e.action === 'ready').length, 1);
});
