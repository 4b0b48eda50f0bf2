// The Windows page script: the resize rim, the first-paint signal and the Windows-only buttons.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { delay, startHost, until } from './harness.js';

const pairingId = 'a'.repeat(64);

const rim = (page) =>
  page.evaluate(() => {
    const layer = document.getElementById('windows-resize-rim');
    if (!layer) return null;
    const style = getComputedStyle(layer);
    return {
      hidden: layer.hidden,
      zIndex: style.zIndex,
      position: style.position,
      pointerEvents: style.pointerEvents,
      zones: Array.from(layer.children, (zone) => {
        const box = zone.getBoundingClientRect();
        return { name: zone.dataset.resizeZone, width: box.width, height: box.height, x: box.x, y: box.y };
      }),
    };
  });

const buttons = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('#connection button'), (button) => ({
      action: button.dataset.action,
      id: button.dataset.id,
      label: button.textContent,
      className: button.className,
      parent: button.parentElement.id || button.parentElement.className,
      elementId: button.id,
    })),
  );

test('the resize rim comes with the first snapshot, sizes the window and hides while maximised', async (t) => {
  const host = await startHost(t);
  assert.equal(await rim(host.page), null, 'no rim before the first event');
  host.post('stateSnapshot', { version: 1, windowMaximized: false });
  const shown = await until(() => rim(host.page), 'the rim');
  assert.equal(shown.hidden, false);
  assert.equal(shown.zIndex, '2147483647');
  assert.equal(shown.position, 'fixed');
  assert.equal(shown.pointerEvents, 'none');
  assert.deepEqual(shown.zones.map((zone) => zone.name), ['n', 's', 'e', 'w', 'nw', 'ne', 'sw', 'se']);
  const size = await host.page.evaluate(() => [innerWidth, innerHeight]);
  const byName = Object.fromEntries(shown.zones.map((zone) => [zone.name, zone]));
  assert.deepEqual([byName.n.height, byName.n.width], [5, size[0] - 10]);
  assert.deepEqual([byName.e.width, byName.e.height], [5, size[1] - 10]);
  for (const corner of ['nw', 'ne', 'sw', 'se']) assert.deepEqual([byName[corner].width, byName[corner].height], [5, 5]);
  assert.deepEqual([byName.se.x, byName.se.y], [size[0] - 5, size[1] - 5]);

  await host.page.mouse.move(2, 2);
  await host.page.mouse.down();
  await host.page.mouse.up();
  const resize = await host.next((e) => e.event === 'pageMessage' && e.action === 'resizeWindow', 'resizeWindow');
  assert.deepEqual(resize.payload, { direction: 'nw' });
  // The window host saw the title-bar press of a top-left sizing (HTTOPLEFT).
  await until(async () => (await host.dump()).drag?.hit === 13, 'sizing from the top-left corner');
  await host.page.mouse.click(2, 2, { button: 'right' });
  await delay(150);
  assert.equal(host.printed((e) => e.action === 'resizeWindow').length, 1, 'only the primary button sizes');

  host.post('windowMaximized', true);
  await until(async () => (await rim(host.page)).hidden, 'the rim to hide');
  host.post('stateSnapshot', { version: 1, windowMaximized: false });
  await until(async () => !(await rim(host.page)).hidden, 'the rim to show again');
});

test('a window maximised message alone brings the rim, hidden', async (t) => {
  const host = await startHost(t);
  host.post('windowMaximized', true);
  const shown = await until(() => rim(host.page), 'the rim');
  assert.equal(shown.hidden, true);
  assert.equal(host.printed((e) => e.action === 'windowsPainted').length, 0);
});

test('windowsPainted is posted once, after the first snapshot', async (t) => {
  const host = await startHost(t);
  await delay(300);
  assert.equal(host.printed((e) => e.action === 'windowsPainted').length, 0);
  host.post('stateSnapshot', { version: 1 });
  await host.next((e) => e.action === 'windowsPainted', 'windowsPainted');
  host.post('stateSnapshot', { version: 1, connection: {} });
  host.post('stateSnapshot', { version: 1, connection: { issue: 'firewall' } });
  await delay(400);
  assert.equal(host.printed((e) => e.action === 'windowsPainted').length, 1);
});

test('the Windows-only buttons join the rows that ask for them, once each', async (t) => {
  const host = await startHost(t);
  const snapshot = {
    version: 1,
    rows: { hotspot: true, keep: true },
    connection: { issue: 'localNetwork', pairing: { id: pairingId, confirmed: true } },
    usbDriverHint: 'Install the Apple Devices app for USB.',
  };
  // The second snapshot finds the pane as the first left it, buttons and all.
  host.post('stateSnapshot', snapshot);
  host.post('stateSnapshot', snapshot);
  const expected = [
    { action: 'mobileHotspot', id: '', label: 'Settings', className: 'btn btn-sm btn-secondary', parent: 'row hint-row', elementId: '' },
    { action: 'appleDevices', id: '', label: 'Apple Devices', className: 'btn btn-sm btn-secondary', parent: 'row-actions', elementId: 'usb-driver-action' },
    { action: 'firewall', id: '', label: 'Settings', className: 'btn btn-sm btn-secondary', parent: 'row-actions', elementId: '' },
    { action: 'dismissIssue', id: '', label: 'Dismiss', className: '', parent: 'row-actions', elementId: '' },
    { action: 'retry', id: '', label: 'Retry', className: '', parent: 'row-actions', elementId: '' },
    { action: 'cancel', id: pairingId, label: 'Cancel', className: 'btn btn-sm btn-secondary', parent: 'pairActions', elementId: '' },
  ];
  await until(async () => (await buttons(host.page)).length === expected.length, 'the buttons');
  await delay(200);
  assert.deepEqual(await buttons(host.page), expected);
  assert.equal(
    await host.page.evaluate(() => document.querySelector('#connection .row-label').textContent),
    'Install the Apple Devices app for USB.',
  );

  // The page's own handler sends what the added buttons carry.
  await host.page.click('[data-action="cancel"]');
  const cancel = await host.next((e) => e.action === 'cancel', 'the cancel action');
  assert.deepEqual(cancel.payload, { id: pairingId });
});

test('rows that do not ask get no buttons', async (t) => {
  const host = await startHost(t);
  host.post('stateSnapshot', {
    version: 1,
    connection: { issue: 'handshake', pairing: { id: 'short', confirmed: true } },
  });
  await host.next((e) => e.action === 'windowsPainted', 'windowsPainted');
  await delay(100);
  assert.deepEqual(
    (await buttons(host.page)).map((button) => button.action),
    ['dismissIssue', 'retry'],
  );
  host.post('stateSnapshot', { version: 1, connection: { pairing: { id: pairingId, confirmed: false } } });
  await delay(200);
  assert.deepEqual(
    (await buttons(host.page)).map((button) => button.action),
    ['cancel', 'confirm'],
  );
});

test('a second snapshot before the microtask leaves no buttons of the first', async (t) => {
  const host = await startHost(t);
  host.post('stateSnapshot', { version: 1 });
  await host.next((e) => e.action === 'windowsPainted', 'windowsPainted');
  await host.page.evaluate((id) => {
    const first = { version: 1, event: 'stateSnapshot', data: { version: 1, connection: { issue: 'firewall', pairing: { id, confirmed: true } } } };
    const second = { version: 1, event: 'stateSnapshot', data: { version: 1, connection: { issue: 'handshake' } } };
    globalThis.__tessalineWebviewDispatch(JSON.stringify(first));
    globalThis.__tessalineWebviewDispatch(JSON.stringify(second));
  }, pairingId);
  await delay(200);
  assert.deepEqual(
    (await buttons(host.page)).map((button) => button.action),
    ['dismissIssue', 'retry'],
  );
});
