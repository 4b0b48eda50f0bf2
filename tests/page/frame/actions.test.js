// The controls every pane shares, handled once for the whole document: choice buttons, reset and action buttons,
// switches, the removal confirmation before a pairing is forgotten, and the document's occluded mark.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { screenshot, snapshot, startFrame } from './snapshot.js';

const fromPage = (host) =>
  host.printed(
    (e) => e.event === 'pageMessage' && !['ready', 'windowsPainted', 'pane', 'syncDragExclusions'].includes(e.action),
  );
const sent = (host) => fromPage(host).map((e) => [e.action, e.payload]);

function withMarkup(markup) {
  return (host) =>
    host.page.evaluate((html) => {
      document.getElementById('connection').innerHTML = html;
    }, markup);
}

test('choice, reset and action buttons and switches send what they stand for', async (t) => {
  const host = await startFrame(startHost, until, t, {
        after: withMarkup(`
      <div class="row"><button type="button" data-choice="tracking" value="relative">Relative</button>
        <button type="button" data-choice="orientation" value="portrait"><span id="inner">Portrait</span></button></div>
      <div class="row"><button type="button" data-action="reset" data-id="fingerSpeed">Reset</button>
        <button type="button" data-action="openSettings" data-id="accessibility">Open</button>
        <button type="button" data-action="retry">Retry</button>
        <button type="button" data-action="disconnect" data-id="x" disabled>Disconnect</button>
        <button type="button">Nothing</button></div>
      <div class="row"><input type="checkbox" id="scroll" data-setting checked>
        <input type="checkbox" id="naturalScroll" data-setting></div>`),
  });
  const clicks = [
    ['[data-choice="tracking"]', ['set', { key: 'tracking', value: 'relative', display: 'display-a' }]],
    ['#inner', ['set', { key: 'orientation', value: 'portrait', display: 'display-a' }]],
    ['[data-action="reset"]', ['set', { key: 'fingerSpeed', value: 1, display: 'display-a' }]],
    ['[data-action="openSettings"]', ['openSettings', { id: 'accessibility' }]],
    // A button made without an id has nothing to say.
    ['[data-action="retry"]', ['retry', {}]],
    ['#scroll', ['set', { key: 'scroll', value: false, display: 'display-a' }]],
  ];
  const expected = [];
  for (const [selector, message] of clicks) {
    await host.page.click(selector);
    expected.push(message);
    await until(() => sent(host).length >= expected.length, `the message of ${selector}`);
    assert.deepEqual(sent(host), expected, selector);
  }
  assert.equal(await host.page.evaluate(() => document.getElementById('naturalScroll').disabled), true);
  // A disabled button and a button with neither choice nor action send nothing; the next click shows that
  // nothing came before it.
  await host.page.evaluate(() => {
    document.querySelector('[data-action="disconnect"]').click();
    document.querySelector('button:not([data-action]):not([data-choice])').click();
  });
  await host.page.click('#scroll');
  await until(() => sent(host).length > expected.length, 'the switch turned back on');
  assert.deepEqual(sent(host).slice(expected.length), [['set', { key: 'scroll', value: true, display: 'display-a' }]]);
  assert.equal(await host.page.evaluate(() => document.getElementById('naturalScroll').disabled), false);

  // The permission button leads to the General pane's permissions.
  await host.page.evaluate(() => {
    document.getElementById('general').innerHTML =
      '<div class="section" id="permissions"><h2 class="section-title">Permissions</h2><button type="button">Open</button></div>';
    document.getElementById('header-perm-btn').hidden = false;
  });
  const panes = host.printed((e) => e.event === 'pageMessage' && e.action === 'pane').length;
  await host.page.click('#header-perm-btn');
  await until(() => host.printed((e) => e.event === 'pageMessage' && e.action === 'pane').length > panes, 'the pane');
  assert.deepEqual(host.printed((e) => e.event === 'pageMessage' && e.action === 'pane').at(-1).payload, { id: 'general' });
  assert.deepEqual(
    await host.page.evaluate(() => [
      document.getElementById('general').hidden,
      document.activeElement.closest('#permissions') !== null,
      document.getElementById('permissions').classList.contains('row-highlight'),
    ]),
    [false, true, true],
  );
});

const dialog = (host) =>
  host.page.evaluate(() => {
    const open = document.querySelector('dialog.confirm-dialog[open]');
    if (!open) return null;
    return {
      text: open.querySelector('p').textContent,
      markup: open.querySelector('p').children.length,
      buttons: [...open.querySelectorAll('button')].map((button) => [button.textContent, button.className]),
      modal: open.matches(':modal'),
    };
  });

test('forgetting a pairing asks first, naming the device as plain text', async (t) => {
  const name = `<img src=x onerror="alert(1)">Ann’s iPad`;
  const host = await startFrame(startHost, until, t, {
    after: (h) =>
      h.page.evaluate((deviceName) => {
        const row = document.getElementById('connection');
        row.innerHTML = `<div class="row"><button type="button" data-action="forget" data-id="token-1">Forget</button>
          <button type="button" data-action="forgetConnected" data-id="token-2" data-name="Studio iPad">Forget</button></div>`;
        row.querySelector('[data-id="token-1"]').dataset.name = deviceName;
      }, name),
  });
  const forgetOne = '[data-action="forget"][data-id="token-1"]';
  const asked = {
    text: `Forget the pairing with ${name}?`,
    markup: 0,
    buttons: [
      ['Cancel', ''],
      ['Forget', 'warning'],
    ],
    modal: true,
  };

  await host.page.click(forgetOne);
  await until(() => dialog(host), 'the confirmation');
  assert.deepEqual(await dialog(host), asked);
  await screenshot(host, 'forget-confirm-light');
  await host.page.click('dialog.confirm-dialog button:not(.warning)');
  await until(async () => (await dialog(host)) === null, 'Cancel to close it');

  await host.page.click(forgetOne);
  await until(() => dialog(host), 'the confirmation again');
  await host.page.keyboard.press('Escape');
  await until(async () => (await dialog(host)) === null, 'Escape to close it');
  assert.deepEqual(sent(host), [], 'nothing is forgotten without a confirmation');

  await host.page.click(forgetOne);
  await until(() => dialog(host), 'the confirmation a third time');
  await host.page.click('dialog.confirm-dialog button.warning');
  await until(() => sent(host).length > 0, 'the forget action');
  assert.deepEqual(sent(host), [['forget', { id: 'token-1' }]]);
  assert.equal(await dialog(host), null);
  assert.equal(await host.page.evaluate(() => document.querySelectorAll('dialog.confirm-dialog').length), 0, 'the dialog is gone');

  await host.windowHost('theme dark');
  await host.page.click('[data-action="forgetConnected"]');
  await until(() => dialog(host), 'the confirmation of the connected iPad');
  assert.equal((await dialog(host)).text, 'Forget the pairing with Studio iPad?');
  await screenshot(host, 'forget-confirm-dark');
  // The safe answer has the focus: Enter alone forgets nothing.
  await host.page.keyboard.press('Enter');
  await until(async () => (await dialog(host)) === null, 'Enter to close it');
  assert.equal(sent(host).length, 1);
  await host.page.click('[data-action="forgetConnected"]');
  await until(() => dialog(host), 'the confirmation of the connected iPad again');
  await host.page.click('dialog.confirm-dialog button.warning');
  await until(() => sent(host).length > 1, 'the forgetConnected action');
  assert.deepEqual(sent(host).at(-1), ['forgetConnected', { id: 'token-2' }]);

  // A pairing that starts meanwhile takes the window: the question goes away unanswered.
  await host.page.click(forgetOne);
  await until(() => dialog(host), 'the confirmation before a pairing');
  host.post('stateSnapshot', snapshot('pairing_again'));
  await until(async () => (await dialog(host)) === null, 'the pairing to close the confirmation');
  assert.equal(sent(host).length, 2);
});

// A headless browser keeps every document visible, minimised or not; the document's own visibility is stood in
// for here, as a covered or minimised window gives it on the desktop, and announced with the browser's event.
function hideDocument(hidden) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}

test('the document is marked occluded exactly while it is hidden, and its buttons stop animating', async (t) => {
  const host = await startFrame(startHost, until, t);
  const read = () =>
    host.page.evaluate(() => [
      document.documentElement.classList.contains('occluded'),
      getComputedStyle(document.querySelector('.nav-tab')).transitionDuration.split(',')[0].trim(),
    ]);
  assert.deepEqual(await read(), [false, '0.12s']);
  for (const hidden of [true, false, true]) {
    await host.page.evaluate(hideDocument, hidden);
    assert.deepEqual(await read(), hidden ? [true, '0s'] : [false, '0.12s'], `hidden ${hidden}`);
  }
  // The selection pill jumps to a pane chosen while hidden.
  await host.page.keyboard.press('Control+Digit3');
  assert.equal(await host.page.evaluate(() => document.querySelector('.nav-selection').classList.contains('sliding')), false);

  // A page that loads hidden starts marked.
  await host.context.addInitScript(hideDocument, true);
  const readies = host.printed((e) => e.event === 'pageMessage' && e.action === 'ready').length;
  await host.page.reload();
  await until(
    () => host.printed((e) => e.event === 'pageMessage' && e.action === 'ready').length > readies,
    'the reloaded page',
  );
  assert.equal(await host.page.evaluate(() => document.documentElement.classList.contains('occluded')), true);
});
