// Only the page itself may load, and nothing opens a new window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { delay, startHost } from './harness.js';

// Waits long enough for a navigation to have happened, had the guard let it.
const settle = () => delay(400);

test('script, link and form navigations leave the page where it is', async (t) => {
  const host = await startHost(t);
  const { page, pageAddress } = host;
  const marker = await page.evaluate(() => (window.stillHere = Math.random()));
  const attempts = [
    ['location to an asset', () => page.evaluate(() => { location.href = 'app.js'; })],
    ['location to the bare origin', () => page.evaluate(() => { location.href = location.href.replace(/index\.html$/, ''); })],
    ['location to another site', () => page.evaluate(() => { location.href = 'https://example.com/'; })],
    ['a link to an asset', () => page.click('#link-to-asset')],
    ['a link away', () => page.click('#link-away')],
    ['a form post', () => page.click('#form-submit')],
  ];
  for (const [name, attempt] of attempts) {
    await attempt();
    await settle();
    assert.equal(page.url(), pageAddress, name);
    assert.equal(await page.evaluate(() => window.stillHere), marker, `${name}: the document was kept`);
  }
});

test('no new window opens, from script or from a link', async (t) => {
  const host = await startHost(t);
  const opened = [];
  host.context.on('page', (page) => opened.push(page));
  const handle = await host.page.evaluate(() => window.open('index.html') === null);
  await host.page.click('#link-new-window');
  await settle();
  assert.equal(handle, false, 'window.open gives a window object that is closed at once');
  for (const page of opened) assert.ok(page.isClosed(), `a new page stayed open: ${page.url()}`);
  assert.deepEqual(host.context.pages().filter((page) => !page.isClosed()), [host.page]);
});
