// The Touch and General panes, the Pencil pane's frame and the settings every snapshot brings, over snapshots
// from the real builder.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { snapshot, startFrame } from './snapshot.js';

const sets = (host) => host.printed((e) => e.event === 'pageMessage' && e.action === 'set').map((e) => e.payload);
const fromPage = (host, action) => host.printed((e) => e.event === 'pageMessage' && e.action === action);

const countRenders = (host) =>
  host.page.evaluate(async () => {
    const app = await import('./app.js');
    app.registerPane('test-counter', { render: () => (window.renders = (window.renders ?? 0) + 1) });
  });

async function showSnapshot(host, state) {
  const before = await host.page.evaluate(() => window.renders ?? 0);
  host.post('stateSnapshot', state);
  await until(() => host.page.evaluate((count) => (window.renders ?? 0) > count, before), 'the snapshot');
}

const touch = (host) =>
  host.page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    return {
      switches: ['tap', 'scroll', 'naturalScroll', 'clutch'].map((id) => [id, byId(id).checked, byId(id).disabled]),
      speed: [byId('fingerSpeed').value, document.querySelector('[data-value-for="fingerSpeed"]').textContent],
      drawKey: [byId('drawKey').value, byId('drawKey').disabled, [...byId('drawKey').options].map((o) => [o.value, o.textContent])],
      instructions: byId('touch-instructions').textContent,
      how: byId('how').open,
      note: document.querySelector('#trackpad .section-note').textContent,
      prompt: byId('monitoring-slot').innerHTML,
    };
  });

test('the Touch pane shows its switches, the draw key and the instructions', async (t) => {
  const host = await startFrame(startHost, until, t, { after: countRenders });
  const keys = [
    ['leftShift', 'Left Shift'],
    ['rightShift', 'Right Shift'],
    ['leftControl', 'Left Control'],
    ['rightControl', 'Right Control'],
    ['leftAlt', 'Left Alt'],
    ['rightAlt', 'Right Alt'],
  ];
  assert.deepEqual(await touch(host), {
    switches: [
      ['tap', false, false],
      ['scroll', false, false],
      ['naturalScroll', true, true],
      ['clutch', true, false],
    ],
    speed: ['1', '1.0×'],
    drawKey: ['leftShift', false, keys],
    instructions: 'Slide one finger to move the pointer. Hold Left Shift while sliding to draw. Release it to reposition.',
    how: false,
    note: 'Finger input on the iPad',
    prompt: '',
  });

  await showSnapshot(host, snapshot('touch_off'));
  let seen = await touch(host);
  assert.deepEqual([seen.switches[1], seen.switches[2], seen.switches[3]], [['scroll', true, false], ['naturalScroll', true, false], ['clutch', false, false]]);
  assert.deepEqual([seen.drawKey[0], seen.drawKey[1], seen.instructions], ['rightAlt', true, 'Use a draw key']);

  // Turning scroll off disables natural scrolling at once; on again gives it back. Each sends its `set`.
  await host.page.click('.nav-tab[data-pane="touch"]');
  await host.page.click('#scroll');
  assert.equal(await host.page.evaluate(() => document.getElementById('naturalScroll').disabled), true);
  await host.page.click('#scroll');
  await until(() => sets(host).length >= 2, 'both set messages');
  assert.deepEqual(sets(host), [
    { key: 'scroll', value: false, display: 'display-a' },
    { key: 'scroll', value: true, display: 'display-a' },
  ]);
  assert.equal(await host.page.evaluate(() => document.getElementById('naturalScroll').disabled), false);

  // A snapshot without natural scrolling counts it as on.
  const older = snapshot('touch_off');
  delete older.settings.naturalScroll;
  older.settings.tap = true;
  await showSnapshot(host, older);
  seen = await touch(host);
  assert.deepEqual([seen.switches[0], seen.switches[2]], [['tap', true, false], ['naturalScroll', true, false]]);
});

test('the General pane: sign-in, updates, support and About', async (t) => {
  const host = await startFrame(startHost, until, t, { after: countRenders });
  const general = () =>
    host.page.evaluate(() => {
      const byId = (id) => document.getElementById(id);
      const icon = document.querySelector('#about .about-icon');
      return {
        sections: [...document.querySelectorAll('#general > section, #general > details')].map((part) => part.id),
        login: [byId('login').checked, byId('login').disabled, byId('loginError').hidden, byId('approval').hidden],
        update: [byId('update-version').textContent, byId('update-button').textContent, byId('update-button').dataset.action,
          byId('update-status').textContent, byId('automatic').checked],
        support: [byId('support-details').open, [...document.querySelectorAll('#support-details button')].map((b) => [b.dataset.action, b.textContent]),
          document.querySelector('#diagnostics .row-hint').textContent.slice(0, 8), byId('diagnostics-status').hidden],
        about: [icon.width, icon.height, document.querySelector('#about .about-name').textContent, byId('about-version').textContent,
          [...document.querySelectorAll('#about .section-footer span')].length],
        pill: byId('update-pill').hidden,
      };
    });
  assert.deepEqual(await general(), {
    sections: ['application', 'software-update', 'support-details', 'about'],
    login: [false, false, true, true],
    update: ['Tessaline v0.3.0', 'Check for Updates', 'check', 'Check for new versions of Tessaline.', true],
    support: [
      false,
      [['copy', 'Copy'], ['export', 'Export…'], ['website', 'Website'], ['privacy', 'Privacy Policy'], ['support', 'Email Support']],
      'Includes',
      true,
    ],
    about: [40, 40, 'Tessaline', 'Version 0.3.0', 2],
    pill: true,
  });

  // A sign-in error shows in its warning row, as text.
  const failed = snapshot();
  failed.loginError = 'Couldn’t add <Tessaline> to startup.';
  await showSnapshot(host, failed);
  assert.deepEqual(
    await host.page.evaluate(() => [document.getElementById('loginError').hidden, document.getElementById('login-error-text').textContent]),
    [false, 'Couldn’t add <Tessaline> to startup.'],
  );

  // Each support link is found by search, and the diagnostics row takes its result.
  for (const query of ['Website', 'Privacy Policy', 'Email Support', 'Check for Updates']) {
    await host.page.keyboard.press('Control+KeyK');
    await until(() => host.page.evaluate(() => !document.getElementById('quick-search-popover').hidden), 'the search');
    await host.page.fill('#quick-search-input', query);
    const found = await host.page.evaluate(() =>
      [...document.querySelectorAll('#quick-search-results li')].map((li) => [li.querySelector('.result-title')?.textContent, li.querySelector('.result-pane')?.textContent]),
    );
    assert.ok(found.some(([, pane]) => pane === 'General'), `${query}: ${JSON.stringify(found)}`);
    await host.page.keyboard.press('Escape');
  }
  host.post('diagnostics', { result: 'copied' });
  await until(() => host.page.evaluate(() => document.getElementById('diagnostics-status').textContent === 'Copied Diagnostics'), 'the result');

  // The update pill and section follow the update view; clicking them sends their action with nothing else.
  const available = snapshot();
  available.updateState = { ...available.updateState, status: 'available', availableVersion: '0.4.0' };
  await showSnapshot(host, available);
  assert.deepEqual(
    await host.page.evaluate(() => {
      const pill = document.getElementById('update-pill');
      return [pill.hidden, pill.title, document.getElementById('update-pill-label').textContent,
        document.getElementById('update-status').textContent, document.getElementById('update-button').classList.contains('btn-primary')];
    }),
    [false, 'Update available: v0.4.0', 'Update', 'Version 0.4.0 is available', true],
  );
  await host.page.click('#update-pill');
  await until(() => fromPage(host, 'installUpdate').length > 0, 'installUpdate');
  assert.deepEqual(fromPage(host, 'installUpdate')[0].payload, {});
  const unsupported = snapshot();
  unsupported.capabilities.updates = false;
  await showSnapshot(host, unsupported);
  assert.deepEqual(
    await host.page.evaluate(() => [document.getElementById('software-update').hidden, document.getElementById('update-pill').hidden]),
    [true, true],
  );
});

const mapping = (host) =>
  host.page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    return {
      order: [...document.querySelectorAll('#pencil [data-segments], #pencil select, #pencil .hint-row, #pencil input[type="range"], #pencil .pane-footer')]
        .map((element) => element.dataset.segments ?? element.id),
      options: [...byId('display').options].map((o) => o.textContent),
      display: [byId('display').value, byId('display').disabled, byId('displayRow').hidden],
      regions: byId('regions').hidden,
      tracking: byId('tracking').hidden,
      noDisplay: byId('noDisplay').hidden,
      hint: byId('orientationHint').textContent,
      pressed: [...document.querySelectorAll('#pencil [data-choice][aria-pressed="true"]')].map((b) => `${b.dataset.choice}=${b.value}`),
      gamma: byId('gamma').value,
    };
  });

test('the settings of each snapshot: displays, mapping mode, orientation and pressure', async (t) => {
  const host = await startFrame(startHost, until, t, { after: countRenders });
  let seen = await mapping(host);
  assert.deepEqual(seen.order, ['pencilMappingMode', 'display', 'orientation', 'orientationHint', 'relativeSpeed', 'areaMode', 'noDisplay', 'gamma', 'squeeze', 'doubleTap']);
  assert.deepEqual(seen.options, ['Display 1 (1920×1080, Primary)', 'Display 2 (2560×1440)']);
  assert.deepEqual([seen.display, seen.regions, seen.tracking, seen.noDisplay, seen.hint], [['display-a', false, false], false, true, true, 'Hold the iPad sideways.']);
  assert.deepEqual(seen.pressed, ['pencilMappingMode=absolute', 'orientation=landscape', 'areaMode=full']);
  assert.equal(await host.page.evaluate(() => document.getElementById('advanced')), null, 'no activation on this system');

  await showSnapshot(host, snapshot('display_order'));
  seen = await mapping(host);
  assert.deepEqual([seen.options, seen.display[0]], [['Side (1920×1080)', 'Studio (2560×1440, Primary)'], 'display-b']);

  await showSnapshot(host, snapshot('relative'));
  seen = await mapping(host);
  assert.deepEqual(
    [seen.options, seen.display, seen.regions, seen.tracking, seen.hint, seen.pressed.slice(0, 2)],
    [['All Displays'], ['all', true, false], true, false, 'Hold the iPad upright.', ['pencilMappingMode=relative', 'orientation=portrait']],
  );

  await showSnapshot(host, snapshot('no_displays'));
  seen = await mapping(host);
  assert.deepEqual([seen.options, seen.display[2], seen.regions, seen.noDisplay], [[], true, true, false]);

  for (const [name, position, shown] of [['pressure_0835', '-33', '0.835'], ['soft_pressure', '50', '1.50'], ['firm_pressure', '100', '2.00']]) {
    await showSnapshot(host, snapshot(name));
    assert.deepEqual(
      [(await mapping(host)).gamma, await host.page.textContent('[data-value-for="gamma"]')],
      [position, shown],
      name,
    );
  }

  // A choice sends its setting.
  await host.page.click('.nav-tab[data-pane="pencil"]');
  await host.page.click('[data-choice="orientation"][value="portrait"]');
  await until(() => sets(host).length > 0, 'the choice');
  assert.deepEqual(sets(host)[0], { key: 'orientation', value: 'portrait', display: 'display-a' });
});
