// The settings search over the panes' rows, and the events the frame handles itself. The panes' contents come
// from later builders; these tests lay a few rows of the same classes into the panes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { screenshot, snapshot, startFrame } from './snapshot.js';

const rows = `
  <div class="section"><h2 class="section-title">Trackpad</h2>
    <div class="row" id="row-tap"><span class="row-label">Tap to Click</span><input type="checkbox" id="tap" data-setting></div>
    <div class="row" id="row-speed"><span class="row-label">Finger speed</span>
      <span class="row-hint">How far the pointer moves for a finger stroke</span><button type="button">Reset</button></div>
    <details id="advanced"><summary>Advanced</summary>
      <div class="row" id="row-deep"><span class="row-label">Pointer acceleration</span><button type="button" id="deep-button">Set</button></div>
    </details>
    <div class="row" hidden><span class="row-label">Hidden pointer row</span></div>
  </div>`;

async function withRows(host) {
  await host.page.evaluate((markup) => {
    document.getElementById('touch').innerHTML = markup;
  }, rows);
}

const popoverOpen = (host) => host.page.evaluate(() => !document.getElementById('quick-search-popover').hidden);
const results = (host) =>
  host.page.evaluate(() =>
    [...document.querySelectorAll('#quick-search-results li')].map((item) => [
      item.querySelector('.result-title')?.textContent ?? item.textContent,
      item.querySelector('.result-pane')?.textContent ?? '',
      item.classList.contains('selected'),
    ]),
  );

async function search(host, query) {
  await host.page.fill('#quick-search-input', query);
}

test('Ctrl+K and Ctrl+F open the search, not while a dialog is open; Escape closes it onto its button', async (t) => {
  const host = await startFrame(startHost, until, t);
  for (const key of ['Control+KeyK', 'Control+KeyF']) {
    await host.page.keyboard.press(key);
    await until(() => popoverOpen(host), `${key} to open the search`);
    assert.equal(await host.page.evaluate(() => document.activeElement.id), 'quick-search-input');
    assert.deepEqual(await results(host), [
      ['Connection', 'Connection', true],
      ['Pencil', 'Pencil', false],
      ['Touch', 'Touch', false],
      ['General', 'General', false],
    ]);
    await screenshot(host, `search-open-${key.slice(-1).toLowerCase()}`);
    await host.page.keyboard.press('Escape');
    await until(async () => !(await popoverOpen(host)), 'Escape to close the search');
    assert.equal(await host.page.evaluate(() => document.activeElement.id), 'topSearchBtn');
  }
  await host.page.evaluate(() => {
    const dialog = document.createElement('dialog');
    dialog.id = 'some-dialog';
    dialog.textContent = 'a dialog';
    document.body.append(dialog);
    dialog.showModal();
  });
  // The key is handled before the press returns; a search opened by it would be open now.
  await host.page.keyboard.press('Control+KeyK');
  assert.equal(await popoverOpen(host), false);
});

test('a query finds rows of hidden panes, misses say so, and Enter reveals the row', async (t) => {
  const host = await startFrame(startHost, until, t, { after: withRows });
  await host.page.keyboard.press('Control+KeyK');
  await until(() => popoverOpen(host), 'the search');
  await search(host, 'pointer');
  assert.deepEqual(await results(host), [
    ['Pointer acceleration', 'Touch', true],
    ['Finger speed', 'Touch', false],
  ]);
  await search(host, 'no such setting anywhere');
  assert.deepEqual(await results(host), [['No matching settings', '', false]]);
  await search(host, 'trackpad');
  assert.deepEqual((await results(host))[0], ['Trackpad', 'Touch', true]);

  await search(host, 'pointer');
  const panes = host.printed((e) => e.event === 'pageMessage' && e.action === 'pane').length;
  await host.page.keyboard.press('Enter');
  await until(() => host.printed((e) => e.event === 'pageMessage' && e.action === 'pane').length > panes, 'pane');
  const revealed = await host.page.evaluate(() => ({
    open: !document.getElementById('quick-search-popover').hidden,
    touch: !document.getElementById('touch').hidden,
    details: document.getElementById('advanced').open,
    focus: document.activeElement.id,
    flash: document.getElementById('row-deep').classList.contains('row-highlight'),
  }));
  assert.deepEqual(revealed, { open: false, touch: true, details: true, focus: 'deep-button', flash: true });
  const flashed = Date.now();
  await until(
    () => host.page.evaluate(() => !document.getElementById('row-deep').classList.contains('row-highlight')),
    'the highlight to fade',
    5000,
  );
  assert.ok(Date.now() - flashed >= 1000, `the highlight lasted ${Date.now() - flashed} ms`);
});

test('a new snapshot refreshes an open search with its query and keeps the selection', async (t) => {
  const host = await startFrame(startHost, until, t, { after: withRows });
  await host.page.keyboard.press('Control+KeyK');
  await until(() => popoverOpen(host), 'the search');
  await search(host, 'pointer');
  await host.page.keyboard.press('ArrowDown');
  assert.deepEqual((await results(host))[1], ['Finger speed', 'Touch', true]);
  // A pane builder adds a row meanwhile; the snapshot after it shows it, the selection stays where it was.
  await host.page.evaluate(() => {
    document.getElementById('row-tap').insertAdjacentHTML(
      'beforebegin',
      '<div class="row"><span class="row-label">Pointer trails</span></div>',
    );
  });
  host.post('stateSnapshot', snapshot());
  await until(async () => (await results(host)).length === 3, 'the refreshed results');
  assert.deepEqual(await results(host), [
    ['Pointer trails', 'Touch', false],
    ['Pointer acceleration', 'Touch', false],
    ['Finger speed', 'Touch', true],
  ]);
  assert.equal(await host.page.inputValue('#quick-search-input'), 'pointer');
  // The selection wraps.
  await host.page.keyboard.press('ArrowDown');
  assert.deepEqual((await results(host))[0][2], true);
});

test('a snapshot with a new pairing closes the search and shows Connection', async (t) => {
  const host = await startFrame(startHost, until, t);
  await host.page.keyboard.press('Control+4');
  await host.page.keyboard.press('Control+KeyK');
  await until(() => popoverOpen(host), 'the search');
  host.post('stateSnapshot', snapshot('pairing'));
  await until(async () => !(await popoverOpen(host)), 'the search to close');
  assert.equal(await host.page.evaluate(() => document.getElementById('connection').hidden), false);
  // While the pairing is on screen, a navigation request waits.
  host.post('navigatePane', { pane: 'general' });
  // Events reach the page in order: once the later one shows, the navigation request has been dealt with.
  host.post('windowMaximized', true);
  await until(
    () => host.page.evaluate(() => document.querySelector('[data-window="toggleMaximize"] svg').dataset.icon === 'restore'),
    'the later event',
  );
  assert.equal(await host.page.evaluate(() => document.getElementById('general').hidden), true);
});

test('diagnostics and wallpaper events reach their places', async (t) => {
  const host = await startFrame(startHost, until, t, {
    after: (h) =>
      h.page.evaluate(() => {
        document.getElementById('general').innerHTML = '<div class="row"><span id="diagnostics-status"></span></div>';
        document.getElementById('pencil').innerHTML = '<div class="display-panel" id="mapping-display"></div>';
      }),
  });
  const status = () => host.page.evaluate(() => document.getElementById('diagnostics-status').textContent);
  host.post('diagnostics', { result: 'copied' });
  await until(async () => (await status()) === 'Copied Diagnostics', 'the copied text');
  host.post('diagnostics', { result: 'exportError', detail: 'disk full' });
  await until(async () => (await status()) === 'Export failed. disk full', 'the export error');
  host.post('diagnostics', { result: 'exportError', detail: '<b>bold</b>' });
  await until(async () => (await status()) === 'Export failed. <b>bold</b>', 'outside text kept as text');

  const background = () => host.page.evaluate(() => document.getElementById('mapping-display').style.backgroundImage);
  const picture = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
  host.post('wallpaper', { url: picture });
  await until(async () => (await background()).includes('data:image/png'), 'the wallpaper');
  host.post('wallpaper', {});
  await until(async () => (await background()) === '', 'the wallpaper cleared');
});
