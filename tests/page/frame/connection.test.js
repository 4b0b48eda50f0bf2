// The Connection pane and the sidebar footer over snapshots from the real builder: status, problems, pairing, the
// iPads, the first-use guide, the Wi-Fi guide, and a rebuild only when the connection changed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { snapshot, startFrame } from './snapshot.js';

const fromPage = (host, action) => host.printed((e) => e.event === 'pageMessage' && e.action === action);

// What the pane and the footer show, read as a person would: texts, and every button with its action and id.
const shown = (host) =>
  host.page.evaluate(() => {
    const pane = document.getElementById('connection');
    const footer = document.querySelector('.sidebar-footer');
    const text = (selector) => pane.querySelector(selector)?.textContent ?? null;
    return {
      footer: {
        label: document.getElementById('footer-status-label').textContent,
        title: footer.title,
        name: footer.getAttribute('aria-label'),
        dot: document.getElementById('footer-dot').className,
      },
      title: text('#status-title'),
      detail: text('#status-detail'),
      sections: [...pane.querySelectorAll('section')].map((section) => section.id),
      buttons: [...pane.querySelectorAll('button[data-action]')].map((button) => ({
        action: button.dataset.action,
        id: button.dataset.id,
        text: button.textContent,
        primary: button.classList.contains('btn-primary'),
        disabled: button.disabled,
        section: button.closest('section').id,
      })),
      rows: [...pane.querySelectorAll('.device-row')].map((row) => [
        row.querySelector('.row-label').textContent,
        row.querySelector('.row-hint')?.textContent ?? '',
        [...row.querySelectorAll('button')].map((button) => button.dataset.action),
      ]),
    };
  });

async function showSnapshot(host, state) {
  const before = await host.page.evaluate(() => window.renders ?? 0);
  host.post('stateSnapshot', state);
  // The page marks each snapshot it took; this one has been taken once the mark moves on.
  await until(() => host.page.evaluate((count) => (window.renders ?? 0) > count, before), 'the snapshot');
  return shown(host);
}

// Counts the snapshots the page has rendered, through the same hook the pane builders use.
const countRenders = (host) =>
  host.page.evaluate(async () => {
    const app = await import('./app.js');
    app.registerPane('test-counter', { render: () => (window.renders = (window.renders ?? 0) + 1) });
  });

const start = async (t, first = snapshot()) => {
  const host = await startFrame(startHost, until, t, { first, after: countRenders });
  return host;
};

test('the footer and the status card name the iPad and its state', async (t) => {
  const host = await start(t);
  const cases = [
    ['english', { label: 'No iPad', title: 'No iPad', dot: 'footer-dot status-dot' }, 'Not connected', 'Open Tessaline on your iPad.'],
    ['detected', { label: 'Studio iPad', title: 'Studio iPad detected', dot: 'footer-dot status-dot ready breathing' }, 'Not connected', 'Open Tessaline on your iPad.'],
    ['handshaking', { label: 'Studio iPad', title: 'Studio iPad detected', dot: 'footer-dot status-dot ready breathing' }, 'Studio iPad', 'Connecting…'],
    ['pairing', { label: 'Studio iPad', title: 'Studio iPad detected', dot: 'footer-dot status-dot ready breathing' }, 'Studio iPad', 'Pair with iPad'],
    ['connected_bluetooth', { label: 'Studio iPad', title: 'Studio iPad connected', dot: 'footer-dot status-dot connected breathing' }, 'Studio iPad', 'Bluetooth42%'],
    ['connected_usb', { label: 'Studio iPad', title: 'Studio iPad connected', dot: 'footer-dot status-dot connected breathing' }, 'Studio iPad', 'USB-C'],
    [
      'cable_waiting',
      { label: 'Studio iPad', title: 'Studio iPad · USB-C connected · Open Tessaline on iPad', dot: 'footer-dot status-dot waiting breathing' },
      'Studio iPad',
      'USB-C connected · Open Tessaline on iPad',
    ],
    [
      'cable_connecting',
      { label: 'Studio iPad', title: 'Studio iPad · Connecting over USB-C…', dot: 'footer-dot status-dot ready breathing' },
      'Studio iPad',
      'Connecting over USB-C…',
    ],
    [
      'cable_disconnected',
      { label: 'Studio iPad', title: 'Studio iPad · USB-C plugged in · Connection paused', dot: 'footer-dot status-dot' },
      'Studio iPad',
      'USB-C plugged in · Connection paused',
    ],
  ];
  for (const [name, footer, title, detail] of cases) {
    const seen = await showSnapshot(host, snapshot(name));
    assert.deepEqual(seen.footer, { ...footer, name: footer.title }, name);
    assert.deepEqual([seen.title, seen.detail], [title, detail], name);
  }

  // Connected over Bluetooth: its icon, the battery with a spoken text that says it is charging, and Disconnect
  // carrying the connection's generation.
  const bluetooth = snapshot('connected_bluetooth');
  let seen = await showSnapshot(host, bluetooth);
  const detail = await host.page.evaluate(() => {
    const battery = document.querySelector('#status-detail .battery');
    return [
      [...document.querySelectorAll('#status-detail svg')].map((icon) => icon.dataset.icon),
      battery.getAttribute('aria-label'),
    ];
  });
  assert.deepEqual(detail, [['bluetooth', 'battery-charging'], 'Battery 42% Charging']);
  assert.deepEqual(
    seen.buttons.filter((b) => b.section === 'status'),
    [{ action: 'disconnect', id: '12', text: 'Disconnect', primary: false, disabled: false, section: 'status' }],
  );
  bluetooth.connection.charging = false;
  await showSnapshot(host, bluetooth);
  assert.equal(await host.page.evaluate(() => document.querySelector('#status-detail .battery').getAttribute('aria-label')), 'Battery 42%');

  // Over USB there is nothing to disconnect.
  seen = await showSnapshot(host, snapshot('connected_usb'));
  assert.deepEqual(seen.buttons.filter((b) => b.section === 'status'), []);

  // The cable that is plugged in but paused offers Reconnect for its wired device, unless the cable is being
  // probed or a device is pending.
  const paused = snapshot('cable_disconnected');
  const token = paused.connection.devices[0].id;
  seen = await showSnapshot(host, paused);
  assert.deepEqual(seen.buttons.filter((b) => b.section === 'status'), [
    { action: 'reconnect', id: token, text: 'Reconnect', primary: true, disabled: false, section: 'status' },
  ]);
  seen = await showSnapshot(host, snapshot('cable_probing'));
  assert.deepEqual(seen.buttons.filter((b) => b.section === 'status').map((b) => [b.action, b.disabled]), [['reconnect', true]]);
  await host.page.click('#status button[data-action="reconnect"]', { force: true });
  seen = await showSnapshot(host, paused);
  await host.page.click('#status button[data-action="reconnect"]');
  await until(() => fromPage(host, 'reconnect').length > 0, 'reconnect');
  assert.deepEqual(fromPage(host, 'reconnect').map((e) => e.payload), [{ id: token }], 'only the enabled button sent');
});

test('the problem card names the issue and offers what helps', async (t) => {
  const host = await start(t);
  const withIssue = (issue) => {
    const state = snapshot('issue_firewall');
    state.connection.issue = issue;
    return state;
  };
  const windowsNetwork =
    'Allow Tessaline in Windows Security → Firewall & network protection → Allow an app through firewall.';
  const cases = [
    ['issue_firewall', snapshot('issue_firewall'), windowsNetwork, ['firewall', 'retry']],
    ['localNetwork', withIssue('localNetwork'), windowsNetwork, ['firewall', 'retry']],
    ['issue_bluetooth_off', snapshot('issue_bluetooth_off'), 'Check Bluetooth in Settings → Bluetooth & devices.', ['dismissIssue', 'bluetooth', 'retry']],
    ['unauthorized', withIssue('unauthorized'), 'Check Bluetooth in Settings → Bluetooth & devices.', ['dismissIssue', 'bluetoothPrivacy', 'retry']],
    ['mismatch', withIssue('mismatch'), 'Update Tessaline on both devices, then reconnect.', ['dismissIssue', 'releases', 'retry']],
    ['handshake', withIssue('handshake'), 'Reopen Tessaline on iPad. If this persists, update both apps.', ['dismissIssue', 'retry']],
  ];
  for (const [name, state, text, buttons] of cases) {
    const seen = await showSnapshot(host, state);
    const card = await host.page.evaluate(() => document.querySelector('#problem .row-label')?.textContent);
    assert.equal(card, text, name);
    assert.deepEqual(seen.buttons.filter((b) => b.section === 'problem').map((b) => b.action), buttons, name);
  }
  const labels = await host.page.evaluate(() => [...document.querySelectorAll('#problem button')].map((b) => b.textContent));
  assert.deepEqual(labels, ['Dismiss', 'Retry']);
  await showSnapshot(host, snapshot('issue_bluetooth_off'));
  assert.equal(await host.page.textContent('#problem [data-action="bluetooth"]'), 'Open Bluetooth Settings');
  await host.page.click('#problem [data-action="dismissIssue"]');
  await until(() => fromPage(host, 'dismissIssue').length > 0, 'dismissIssue');
  assert.deepEqual(fromPage(host, 'dismissIssue')[0].payload, { id: '' });

  // No problem card while connected or pairing, even with an issue.
  for (const name of ['connected_bluetooth', 'pairing']) {
    const state = snapshot(name);
    state.connection.issue = 'handshake';
    assert.equal((await showSnapshot(host, state)).sections.includes('problem'), false, name);
  }
});

test('the pairing card shows the code and counts down on the page clock', async (t) => {
  const now = 1767225600000;
  const host = await start(t);
  // The page's clock stands still but for the test's own steps, however loaded the machine is.
  await host.page.clock.install({ time: now - 1000 });
  await host.page.clock.pauseAt(now);
  const pairing = snapshot('pairing');
  pairing.connection.pairing.expires = now + 61200;
  let seen = await showSnapshot(host, pairing);
  const card = () =>
    host.page.evaluate(() => ({
      name: document.querySelector('#pair-device .row-label').textContent,
      hint: document.querySelector('#pair-device .row-hint').textContent,
      digits: [...document.querySelectorAll('.pair-digit')].map((digit) => digit.textContent).join(' '),
      countdown: document.getElementById('pair-countdown').textContent,
      confirm: document.querySelector('[data-action="confirm"]')?.disabled ?? null,
    }));
  assert.deepEqual(await card(), {
    name: 'Studio iPad',
    hint: 'Continue only if the same six-digit code appears on your iPad.',
    digits: '4 2 8 9 1 3',
    countdown: '1:02',
    confirm: false,
  });
  assert.deepEqual(
    seen.buttons.map((b) => [b.action, b.id, b.text, b.primary]),
    [
      ['cancel', 'attempt-1', 'Cancel', false],
      ['confirm', 'attempt-1', 'Codes Match', true],
    ],
  );
  await host.page.clock.runFor(1000);
  assert.equal((await card()).countdown, '1:01');
  // The same snapshot again keeps the card and its running countdown.
  await showSnapshot(host, pairing);
  await host.page.clock.runFor(2000);
  assert.equal((await card()).countdown, '0:59');
  await host.page.clock.runFor(59000);
  assert.deepEqual(
    [(await card()).countdown, (await card()).confirm],
    ['Code expired. Select this iPad on your computer to pair again.', true],
  );
  // Stopped at 0: no timer of the page's is left to run.
  assert.equal(await host.page.evaluate(() => document.getElementById('pair-countdown').classList.contains('expired')), true);
  await host.page.clock.runFor(5000);
  assert.equal((await card()).countdown, 'Code expired. Select this iPad on your computer to pair again.');

  // Confirmed on this computer: the wait, no buttons of the page's, and the Windows page script's Cancel for the
  // 64-character attempt id.
  const confirmed = snapshot('pairing_confirmed');
  seen = await showSnapshot(host, confirmed);
  assert.equal(await host.page.textContent('#pair-device .row-label'), 'Studio iPad · Tessaline Lab');
  await until(() => host.page.evaluate(() => document.querySelector('#pairActions [data-action="cancel"]')), 'the Cancel of the Windows script');
  assert.deepEqual(
    await host.page.evaluate(() => [
      document.querySelector('#pairActions .row-label').textContent,
      [...document.querySelectorAll('#pairActions button')].map((b) => [b.dataset.action, b.dataset.id]),
    ]),
    ['Waiting for confirmation on iPad…', [['cancel', confirmed.connection.pairing.id]]],
  );
});

test('a rebuild happens only for a new connection, and focus finds its button again', async (t) => {
  const host = await start(t, snapshot('detected'));
  await host.page.focus('#available button[data-action="pair"]');
  await host.page.evaluate(() => {
    document.getElementById('available').dataset.mark = 'kept';
  });
  await showSnapshot(host, snapshot('detected'));
  assert.deepEqual(
    await host.page.evaluate(() => [document.getElementById('available').dataset.mark, document.activeElement.dataset.action]),
    ['kept', 'pair'],
  );
  const scrolled = await host.page.evaluate(() => document.getElementById('pane-scroll').scrollTop);
  const seen = await showSnapshot(host, snapshot('detected_weak'));
  assert.deepEqual(seen.rows, [['Studio iPad', 'Weak signal', ['pair']]]);
  assert.deepEqual(
    await host.page.evaluate(() => [
      document.getElementById('available').dataset.mark ?? null,
      document.activeElement.dataset.action,
      document.activeElement.dataset.id,
      document.getElementById('pane-scroll').scrollTop,
    ]),
    [null, 'pair', seen.buttons.find((b) => b.action === 'pair').id, scrolled],
  );
});

test('paired and available iPads get the rows and buttons that fit them', async (t) => {
  const host = await start(t, snapshot('devices'));
  let seen = await shown(host);
  assert.deepEqual(seen.rows, [
    ['Office iPad', 'Unavailable', ['forget']],
    ['Desk iPad', '', ['forget', 'reconnect']],
    ['Busy iPad', 'Disconnect it from the other computer to pair.', []],
    ['Far iPad', 'Weak signal', ['pair']],
    ['Near iPad', '', ['pair']],
  ]);
  const connect = seen.buttons.filter((b) => b.action === 'pair' || b.action === 'reconnect');
  assert.ok(connect.every((b) => b.text === 'Connect an iPad' && b.primary && !b.disabled));
  // The offline help: some paired iPad is neither available nor pending, and nothing else is going on.
  assert.deepEqual(
    await host.page.evaluate(() => {
      const help = document.querySelector('#paired .section-footer #offline-help');
      return [help.querySelector('svg').dataset.icon, help.querySelector('p').textContent.slice(0, 28),
        [...help.querySelectorAll('button')].map((b) => [b.dataset.action, b.textContent, b.hasAttribute('data-id')])];
    }),
    ['wifi', 'Open Tessaline on your iPad.', [['mobileHotspot', 'Mobile hotspot', false], ['firewall', 'Firewall', false]]],
  );
  await host.page.click('#offline-help [data-action="mobileHotspot"]');
  await until(() => fromPage(host, 'mobileHotspot').length > 0, 'mobileHotspot');
  assert.deepEqual(fromPage(host, 'mobileHotspot')[0].payload, {});

  // Forget asks first; Cancel sends nothing, the confirmation sends the device's id.
  const office = seen.buttons.find((b) => b.action === 'forget');
  const dialogText = () => host.page.evaluate(() => document.querySelector('dialog.confirm-dialog[open] p')?.textContent ?? null);
  await host.page.click(`[data-action="forget"][data-id="${office.id}"]`);
  await until(dialogText, 'the question');
  assert.equal(await dialogText(), 'Forget the pairing with Office iPad?');
  assert.deepEqual(
    await host.page.evaluate(() => [...document.querySelectorAll('dialog.confirm-dialog button')].map((b) => [b.textContent, b.className])),
    [['Cancel', ''], ['Forget', 'warning']],
  );
  await host.page.click('dialog.confirm-dialog button:not(.warning)');
  await until(async () => (await dialogText()) === null, 'the question to close');
  await host.page.click(`[data-action="forget"][data-id="${office.id}"]`);
  await until(dialogText, 'the question again');
  await host.page.click('dialog.confirm-dialog button.warning');
  await until(() => fromPage(host, 'forget').length > 0, 'forget');
  assert.deepEqual(fromPage(host, 'forget').map((e) => e.payload), [{ id: office.id }], 'only the confirmation sent');

  // While a device is pending, no connect button can be pressed.
  const pending = snapshot('devices');
  pending.connection.devices[3].pending = true;
  seen = await showSnapshot(host, pending);
  assert.deepEqual(seen.rows[3], ['Far iPad', 'Connecting… · Weak signal', ['cancelPending']]);
  assert.ok(seen.buttons.filter((b) => b.action === 'pair' || b.action === 'reconnect').every((b) => b.disabled));

  // Connected wirelessly: the current iPad shows once, first, with forgetConnected; the footer asks for a test.
  seen = await showSnapshot(host, snapshot('connected_bluetooth'));
  assert.deepEqual(seen.rows, [
    ['Studio iPad', '', ['forgetConnected']],
    ['Kitchen iPad', '', []],
  ]);
  assert.equal(seen.buttons.find((b) => b.action === 'forgetConnected').id, '12');
  assert.equal(await host.page.textContent('#test-hint'), 'Draw here to test the Pencil.');
  assert.equal((await showSnapshot(host, snapshot('connected_usb'))).sections.includes('paired'), false);
  assert.equal(await host.page.evaluate(() => document.getElementById('test-hint')), null, 'set up over USB');
});

test('the first-use guide shows the ways to connect, and the Wi-Fi guide opens from its help button', async (t) => {
  const host = await start(t);
  const guide = await host.page.evaluate(() =>
    [...document.querySelectorAll('#connect .row')].map((row) => [
      row.querySelector('svg')?.dataset.icon ?? null,
      row.querySelector('.row-label')?.textContent ?? null,
      (row.querySelector('.row-hint') ?? row).textContent,
    ]),
  );
  assert.deepEqual(guide.slice(0, 2), [
    ['cable', 'USB-C', 'Connect the iPad with a USB-C cable and open Tessaline on it.'],
    ['wifi', 'Wi-Fi · Bluetooth', 'Turn on Bluetooth on both devices and open Tessaline on the iPad.'],
  ]);
  assert.equal(guide[2][0], null);
  // The hint row gets its settings button from the Windows page script.
  await until(() => host.page.evaluate(() => document.querySelector('#connect .hint-row [data-action="mobileHotspot"]')), 'the hotspot button');
  assert.match(await host.page.textContent('#connect .hint-row'), /^For 5 GHz, go to Settings → Network & internet → Mobile hotspot\./);

  const isOpen = () => host.page.evaluate(() => document.getElementById('wifi-guide')?.open === true);
  const exclusions = () => fromPage(host, 'syncDragExclusions').map((e) => e.payload);
  const closers = [
    ['its close button', () => host.page.click('#wifi-guide-close')],
    ['Escape', () => host.page.keyboard.press('Escape')],
    ['a backdrop click', () => host.page.mouse.click(6, 300)],
  ];
  for (const [what, close] of closers) {
    await host.page.click('#wifi-help');
    await until(isOpen, `the guide before ${what}`);
    const opened = await host.page.evaluate(() => {
      const dialog = document.getElementById('wifi-guide');
      return [
        document.activeElement.id,
        document.activeElement.getAttribute('aria-label'),
        dialog.querySelector('h2').textContent,
        [...dialog.querySelectorAll('li')].map((li) => li.textContent),
        [...dialog.querySelectorAll('button[data-action]')].map((b) => b.dataset.action),
      ];
    });
    assert.deepEqual(opened, [
      'wifi-guide-close',
      'Close',
      'Connecting over Wi-Fi',
      ['Home networks work best. Work or public networks may isolate devices.', 'No shared network? Connect the iPad to this computer’s mobile hotspot.'],
      ['mobileHotspot', 'firewall'],
    ]);
    await until(() => exclusions().at(-1)?.width === 0, 'the drag areas given up');
    const sent = exclusions().length;
    // Keys stay inside the guide: Ctrl+3 would show the Touch pane.
    await host.page.keyboard.press('Control+3');
    await close();
    // Closed, then removed once its close event has run.
    await until(() => host.page.evaluate(() => document.getElementById('wifi-guide') === null), `${what} to close the guide`);
    assert.equal(await host.page.evaluate(() => document.activeElement.id), 'wifi-help');
    await until(() => exclusions().length > sent && exclusions().at(-1).width > 0, 'the drag areas again');
    assert.equal(await host.page.evaluate(() => document.getElementById('touch').hidden), true, 'the key did not reach the page');
  }
  assert.equal(fromPage(host, 'pane').length, 0);
});

test('a hostile device name is shown as exactly its characters everywhere', async (t) => {
  const name = `<img src=x onerror=alert(1)>"'&`;
  const host = await start(t, snapshot('hostile'));
  let seen = await shown(host);
  assert.deepEqual([seen.footer.label, seen.footer.title, seen.title], [name, `${name} connected`, name]);
  assert.deepEqual(seen.rows, [[name, '', ['forgetConnected']]]);
  await host.page.click('[data-action="forgetConnected"]');
  await until(() => host.page.evaluate(() => document.querySelector('dialog.confirm-dialog[open]')), 'the question');
  assert.equal(await host.page.textContent('dialog.confirm-dialog p'), `Forget the pairing with ${name}?`);
  await host.page.click('dialog.confirm-dialog button.warning');
  await until(() => fromPage(host, 'forgetConnected').length > 0, 'forgetConnected');
  assert.deepEqual(fromPage(host, 'forgetConnected')[0].payload, { id: '12' });

  seen = await showSnapshot(host, snapshot('hostile_detected'));
  assert.deepEqual([seen.footer.label, seen.footer.title], [name, `${name} detected`]);
  assert.deepEqual(seen.rows, [[name, '', ['forget', 'reconnect']]]);
  assert.equal(await host.page.evaluate(() => document.querySelectorAll('img[src="x"], [onerror]').length), 0);
});
