// The Pencil pane's defaults and scenario list: choices, keycaps, tabs, rows kept across renders, the read-only
// state, and the saves that the list itself makes (switches and reordering) with their one-at-a-time rule.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  editorOpen,
  installPageClock,
  laterSnapshot,
  nextSent,
  rowNames,
  runPageClock,
  sent,
  snapshot,
  startPencil,
  until,
} from './pane.js';

const gestureTexts = [
  'Right Click',
  'Middle Click',
  'Undo (Ctrl+Z)',
  'Redo (Ctrl+Shift+Z)',
  'Pan (Space)',
  'Larger brush (])',
  'Smaller brush ([)',
  'Zoom in (Ctrl+=)',
  'Zoom out (Ctrl+\u2212)',
  'Disabled',
  'Keyboard Shortcut',
  'Alternate Two Keys (A ↔ B)',
];
const appNames = ['Krita', 'Clip Studio Paint', 'Affinity Photo / Designer 2', 'Blender', 'Microsoft OneNote', 'MediBang / FireAlpaca'];
const webNames = ['Excalidraw', 'FigJam', 'Figma', 'Miro', 'tldraw'];

const tabs = (host) =>
  host.page.evaluate(() =>
    [...document.querySelectorAll('#scenarios .scenario-tab')].map((tab) => [
      tab.dataset.group,
      tab.getAttribute('aria-pressed'),
      tab.querySelector('.scenario-count').textContent,
    ]),
  );

test('the defaults offer the gestures, the list shows each kind and keeps its rows', async (t) => {
  const first = snapshot();
  const host = await startPencil(t, { first });
  const defaults = await host.page.evaluate(() =>
    ['squeeze', 'doubleTap'].map((id) => {
      const select = document.getElementById(id);
      const keycap = document.getElementById(`${id}Shortcut`);
      return {
        options: [...select.options].map((option) => option.textContent),
        values: [...select.options].map((option) => option.value),
        value: select.value,
        setting: select.hasAttribute('data-setting'),
        keycap: keycap.hidden ? null : [keycap.textContent, keycap.title],
        keycapFirst: keycap.compareDocumentPosition(select) === Node.DOCUMENT_POSITION_FOLLOWING,
      };
    }),
  );
  const config = first.settings.pencilShortcuts;
  for (const shown of defaults) {
    assert.deepEqual(shown.options, gestureTexts);
    assert.ok(!shown.values.includes('inherit'));
    assert.equal(shown.setting, false, 'the frame leaves the selects alone');
    assert.ok(shown.keycapFirst);
  }
  assert.equal(defaults[0].value, config.squeeze.type === 'builtin' ? config.squeeze.action : config.squeeze.type);
  assert.equal(defaults[1].value, 'key');
  assert.deepEqual(defaults[1].keycap, ['E', 'Double-Tap · E']);
  assert.equal(defaults[0].keycap, null, 'a built-in default has no keycap');

  assert.deepEqual(await tabs(host), [['app', 'true', '6'], ['web', 'false', '5']]);
  assert.deepEqual(await rowNames(host), appNames);
  const krita = await host.page.evaluate(() => {
    const row = document.querySelector('.scenario-row[data-id="krita"]');
    const [squeeze, doubleTap] = row.querySelectorAll('.pencil-keycap');
    const toggle = row.querySelector('input[role="switch"]');
    return {
      edit: row.querySelector('.scenario-edit').title,
      squeeze: [squeeze.textContent, squeeze.classList.contains('inherited'), squeeze.title, squeeze.getAttribute('aria-label')],
      doubleTap: [doubleTap.textContent, doubleTap.classList.contains('inherited'), doubleTap.title],
      toggle: [toggle.checked, toggle.getAttribute('aria-label')],
      height: row.getBoundingClientRect().height,
    };
  });
  assert.equal(krita.edit, 'Krita · krita.exe · Drag or press Alt+↑/↓ to reorder');
  const squeezeDefault = defaults[0].options[defaults[0].values.indexOf(defaults[0].value)].replace(/ \(.*\)$/, '');
  assert.equal(krita.squeeze[0], 'Default');
  assert.equal(krita.squeeze[1], true);
  assert.ok(krita.squeeze[2].startsWith('Squeeze · Default ('), krita.squeeze[2]);
  assert.equal(krita.squeeze[3], `Krita · ${krita.squeeze[2]}`);
  assert.ok(squeezeDefault.length > 0);
  assert.deepEqual(krita.doubleTap, ['E', false, 'Double-Tap · E']);
  assert.deepEqual(krita.toggle, [true, 'Enable Krita']);
  assert.ok(krita.height >= 41, `row height ${krita.height}`);

  await host.page.click('#scenarios [data-group="web"]');
  assert.deepEqual(await rowNames(host), webNames);
  assert.deepEqual(await tabs(host), [['app', 'false', '6'], ['web', 'true', '5']]);
  const figjam = await host.page.evaluate(() => document.querySelector('.scenario-row[data-id="figjam"] [data-gesture="doubleTap"]').textContent);
  assert.equal(figjam, 'Shift+⌫ ↔ M');
  await host.page.click('#scenarios [data-group="app"]');

  // A new revision redraws the rows in place: the same elements, moved and renamed.
  await host.page.evaluate(() => {
    document.querySelector('.scenario-row[data-id="blender"]').dataset.marker = 'kept';
  });
  const renamed = laterSnapshot(first, (next) => {
    const list = next.settings.pencilShortcuts.scenarios;
    const blender = list.find((s) => s.id === 'blender');
    blender.name = '<b>Blender</b>';
    list.splice(list.indexOf(blender), 1);
    list.unshift(blender);
    next.settings.pencilRevision = 1;
  });
  host.post('stateSnapshot', renamed);
  await until(async () => (await rowNames(host))[0] === '<b>Blender</b>', 'the renamed row first');
  assert.equal(await host.page.evaluate(() => document.querySelector('.scenario-row').dataset.marker), 'kept');
  assert.equal(await host.page.evaluate(() => document.querySelector('.scenario-row b')), null, 'a name stays text');

  // The same revision leaves the pane as it is, with an open editor, whatever else changed.
  await host.page.click('.scenario-row[data-id="krita"] .scenario-edit');
  await until(() => editorOpen(host), 'the editor');
  const same = laterSnapshot(renamed, (next) => {
    next.settings.pencilShortcuts.scenarios = [];
    next.settings.scroll = !next.settings.scroll;
  });
  host.post('stateSnapshot', same);
  await until(
    () => host.page.evaluate((scroll) => document.getElementById('scroll').checked === scroll, same.settings.scroll),
    'the snapshot to reach the other panes',
  );
  assert.equal((await rowNames(host)).length, 6);
  assert.equal(await editorOpen(host), true);
  await host.page.keyboard.press('Escape');
  await until(async () => !(await editorOpen(host)), 'Escape to close the editor');

  // A kind without scenarios shows 0 and an empty table; the other tab still works.
  host.post(
    'stateSnapshot',
    laterSnapshot(renamed, (next) => {
      next.settings.pencilShortcuts.scenarios = next.settings.pencilShortcuts.scenarios.filter((s) => s.kind === 'app');
      next.settings.pencilRevision = 2;
    }),
  );
  await until(async () => (await tabs(host))[1][2] === '0', 'the web count 0');
  await host.page.click('#scenarios [data-group="web"]');
  assert.deepEqual(await rowNames(host), []);
  await host.page.click('#scenarios [data-group="app"]');
  assert.equal((await rowNames(host)).length, 6);
});

test('without a readable shortcut file every control is disabled and the load message shows', async (t) => {
  const host = await startPencil(t, { first: snapshot('pencil_unreadable') });
  const shown = await host.page.evaluate(() => {
    const error = document.getElementById('scenario-error');
    const controls = [
      ...document.querySelectorAll('#squeeze, #doubleTap, #squeezeShortcut, #doubleTapShortcut, #scenario-add, #scenario-list button, #scenario-list input'),
    ];
    return {
      error: [error.hidden, error.textContent, error.getAttribute('role')],
      enabled: controls.filter((control) => !control.disabled).map((control) => control.id || control.className),
      count: controls.length,
      draggable: [...document.querySelectorAll('.scenario-edit')].some((edit) => edit.draggable),
    };
  });
  assert.deepEqual(shown.error, [false, 'Couldn’t load the shortcut file. Editing is unavailable.', 'alert']);
  assert.deepEqual(shown.enabled, []);
  assert.ok(shown.count > 20, `${shown.count} controls`);
  assert.equal(shown.draggable, false);
  await host.page.click('.scenario-row[data-id="krita"]', { force: true });
  assert.equal(await editorOpen(host), false);
});

const lastSave = (host) => sent(host, 'savePencilShortcuts').at(-1);
const saveCount = (host) => sent(host, 'savePencilShortcuts').length;
const listMessage = (host) =>
  host.page.evaluate(() => {
    const area = document.getElementById('scenario-error');
    return area.hidden ? '' : area.textContent;
  });

test('switches and reordering save one change at a time, and a save without an answer gives up after 10 s', async (t) => {
  const first = snapshot();
  const host = await startPencil(t, { first });
  await installPageClock(host);

  await host.page.click('.scenario-row[data-id="csp"] .switch');
  const save = await nextSent(host, 'savePencilShortcuts', 1);
  assert.equal(typeof save.id, 'string');
  assert.equal(save.revision, 0);
  const expected = structuredClone(first.settings.pencilShortcuts);
  expected.scenarios.find((s) => s.id === 'csp').enabled = false;
  assert.deepEqual(save.config, expected);
  assert.ok(!JSON.stringify(save.config).includes('null'), 'members without a value are left out');

  // While it is pending, a change sends nothing and the list shows the setting again.
  await host.page.click('.scenario-row[data-id="krita"] .switch');
  assert.equal(await host.page.evaluate(() => document.querySelector('.scenario-row[data-id="krita"] input').checked), true);
  assert.equal(saveCount(host), 1);

  await runPageClock(host, 9999);
  assert.equal(await listMessage(host), '');
  await runPageClock(host, 1);
  assert.equal(await listMessage(host), 'Couldn’t save. Try again. If the settings changed, reopen the editor.');
  assert.equal(await host.page.evaluate(() => document.querySelector('.scenario-row[data-id="csp"] input').checked), true);
  // The late answer is ignored; the next save can go.
  host.post('pencilSaved', { saved: true });

  // Alt+ArrowDown moves the row and keeps the focus on its edit button.
  await host.page.focus('.scenario-row[data-id="krita"] .scenario-edit');
  await host.page.keyboard.press('Alt+ArrowDown');
  const moved = await nextSent(host, 'savePencilShortcuts', 2);
  assert.deepEqual(moved.config.scenarios.map((s) => s.id).slice(0, 3), ['csp', 'krita', 'affinity']);
  assert.equal(await host.page.evaluate(() => document.activeElement.closest('.scenario-row')?.dataset.id), 'krita');
  assert.equal(await listMessage(host), '', 'a save clears the message');
  // An answer for another save is ignored; one without an id settles the pending one.
  host.post('pencilSaved', { id: 'other', saved: false });
  host.post('pencilSaved', { saved: false });
  await until(async () => (await listMessage(host)) !== '', 'the refused save');
  assert.deepEqual(await rowNames(host), appNames, 'a refused order goes back');
  // Moving up at the top sends nothing.
  await host.page.focus('.scenario-row[data-id="krita"] .scenario-edit');
  await host.page.keyboard.press('Alt+ArrowUp');
  assert.equal(saveCount(host), 2);

  // A drag over the lower half of a later row moves the row after it; the drop saves.
  const drag = (id, overId, drop) =>
    host.page.evaluate(
      ([from, over, dropping]) => {
        const transfer = new DataTransfer();
        const edit = document.querySelector(`.scenario-row[data-id="${from}"] .scenario-edit`);
        edit.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: transfer }));
        const dragged = edit.closest('.scenario-row').classList.contains('dragging');
        const target = document.querySelector(`.scenario-row[data-id="${over}"]`);
        const box = target.getBoundingClientRect();
        target.dispatchEvent(
          new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer, clientY: box.top + box.height * 0.75 }),
        );
        const order = [...document.querySelectorAll('.scenario-row')].map((row) => row.dataset.id);
        if (dropping) target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
        edit.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: transfer }));
        return { dragged, order, text: transfer.getData('text/plain') };
      },
      [id, overId, drop],
    );
  const withoutDrop = await drag('krita', 'affinity', false);
  assert.deepEqual(withoutDrop.order.slice(0, 3), ['csp', 'affinity', 'krita']);
  assert.equal(withoutDrop.dragged, true);
  assert.equal(withoutDrop.text, 'krita');
  assert.deepEqual(await rowNames(host), appNames, 'a drag without a drop draws the list again');
  assert.equal(saveCount(host), 2);
  await drag('krita', 'affinity', true);
  const dropped = await nextSent(host, 'savePencilShortcuts', 3);
  assert.deepEqual(dropped.config.scenarios.map((s) => s.id).slice(0, 3), ['csp', 'affinity', 'krita']);
  host.post('stateSnapshot', laterSnapshot(first, (next) => {
    next.settings.pencilShortcuts = dropped.config;
    next.settings.pencilRevision = 1;
  }));
  host.post('pencilSaved', { saved: true });
  await until(async () => (await rowNames(host))[2] === 'Krita', 'the stored order');
  assert.equal(await listMessage(host), '');
});
