// The Pencil pane's editor dialog: scenario, catalog-default and default-gesture editors, the application
// chooser, recording a chord, saving from the dialog, and the dialog's life around panes and pairings.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  dialogFlagsOnceSent,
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

const editor = (host) =>
  host.page.evaluate(() => {
    const save = document.getElementById('editor-save');
    const error = document.getElementById('editor-error');
    return {
      title: document.getElementById('editor-title').textContent,
      tools: [...document.querySelectorAll('#editor-tools button')].map((button) => button.textContent),
      fields: [...document.querySelectorAll('#editor-match label')].map((label) => label.textContent),
      keys: [...document.querySelectorAll('#editor-bindings .record-key')].map((button) => button.textContent),
      choices: Object.fromEntries([...document.querySelectorAll('#editor-bindings select')].map((select) => [select.id, select.value])),
      save: [save.textContent, save.disabled],
      error: error.hidden ? '' : error.textContent,
    };
  });
const chooser = (host) =>
  host.page.evaluate(() => {
    const select = document.getElementById('editor-app');
    return {
      first: [select.options[0].textContent, select.options[0].disabled, select.selectedIndex],
      groups: [...select.querySelectorAll('optgroup')].map((group) => [group.label, [...group.children].map((o) => o.textContent)]),
      identity: document.getElementById('editor-identity').textContent,
      name: document.getElementById('editor-name').value,
    };
  });
const choose = (host, id, value) =>
  host.page.evaluate(
    ([selectId, chosen]) => {
      const select = document.getElementById(selectId);
      select.value = chosen;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    },
    [id, value],
  );
const untilClosed = async (host, what) => until(async () => !(await editorOpen(host)), what);

test('adding an app scenario: templates, running apps, Browse…, trimmed names, first in the list', async (t) => {
  const first = snapshot();
  const host = await startPencil(t, { first });
  await host.page.click('#scenario-add');
  await until(() => editorOpen(host), 'the add editor');
  assert.deepEqual(await dialogFlagsOnceSent(host, 1), [true]);
  const asked = await nextSent(host, 'runningApps', 1);
  let shown = await editor(host);
  assert.equal(shown.title, 'Add Scenario');
  assert.deepEqual(shown.tools, [], 'a new scenario has nothing to delete');
  assert.deepEqual(shown.fields, ['Apps', 'Scenario name']);
  assert.deepEqual(shown.choices, { 'binding-squeeze': 'inherit', 'binding-doubleTap': 'inherit' });
  assert.equal(shown.save[1], true);
  const options = await host.page.evaluate(() => [...document.getElementById('binding-squeeze').options].map((o) => o.textContent));
  assert.match(options[0], /^Default \(.+\)$/);
  assert.equal(options.length, 13);
  assert.deepEqual(await chooser(host), {
    first: ['Choose an app or template…', true, 0],
    groups: [['Templates', ['Figma']]],
    identity: '',
    name: '',
  });

  // Answers for another editor are ignored; the editor's own fills the group. Outside names stay text.
  host.post('runningApps', { id: 'other', apps: [{ name: 'Wrong', winExe: ['wrong.exe'], macBundle: [] }] });
  host.post('runningApps', { id: asked.id, apps: [{ name: '<b>x</b>', winExe: ['<b>x</b>.exe'], macBundle: [] }] });
  await until(async () => (await chooser(host)).groups.length === 2, 'the running apps');
  assert.deepEqual((await chooser(host)).groups, [['Templates', ['Figma']], ['Running apps', ['<b>x</b>']]]);
  assert.equal(await host.page.evaluate(() => document.querySelector('#pencil-editor b')), null);

  await host.page.click('#editor-browse');
  assert.deepEqual(await nextSent(host, 'pickApp', 1), { id: asked.id });
  host.post('pickedApp', { id: asked.id });
  await until(async () => (await editor(host)).error === 'Choose an app with a valid identifier.', 'the identifier message');
  host.post('pickedApp', { id: 'other', name: 'Other', winExe: ['other.exe'], macBundle: [] });
  host.post('pickedApp', { id: asked.id, name: 'Paint', winExe: ['paint.exe'], macBundle: [] });
  await until(async () => (await chooser(host)).name === 'Paint', 'the picked app');
  assert.deepEqual((await chooser(host)).first, ['Paint', false, 0]);
  assert.equal((await chooser(host)).identity, 'paint.exe');
  shown = await editor(host);
  assert.equal(shown.error, '');
  assert.equal(shown.save[1], false);

  // A template also brings its bindings.
  await choose(host, 'editor-app', '0');
  shown = await editor(host);
  assert.deepEqual(shown.choices, { 'binding-squeeze': 'inherit', 'binding-doubleTap': 'alternate' });
  assert.deepEqual(shown.keys, ['Shift+P', 'V']);
  assert.equal((await chooser(host)).identity, 'Figma.exe');

  await host.page.fill('#editor-name', '   ');
  assert.equal((await editor(host)).save[1], true, 'spaces alone are no name');
  await host.page.fill('#editor-name', '  My Figma  ');
  assert.equal((await editor(host)).save[1], false);
  await host.page.press('#editor-name', 'Enter');
  const save = await nextSent(host, 'savePencilShortcuts', 1);
  const added = save.config.scenarios[0];
  assert.match(added.id, /^\d+-\d+-\d+-\d+$/);
  assert.deepEqual(
    { ...added, id: undefined },
    {
      id: undefined,
      name: 'My Figma',
      kind: 'app',
      enabled: true,
      macBundle: ['com.figma.Desktop'],
      winExe: ['Figma.exe'],
      doubleTap: { type: 'alternate', keys: [{ code: 'KeyP', mods: ['Shift'] }, { code: 'KeyV', mods: [] }] },
    },
  );
  assert.deepEqual(save.config.scenarios.slice(1), first.settings.pencilShortcuts.scenarios);
  assert.deepEqual((await editor(host)).save, ['Saving…', true]);
  assert.equal(await host.page.evaluate(() => document.getElementById('editor-form').inert), true);

  const stored = laterSnapshot(first, (next) => {
    next.settings.pencilShortcuts = save.config;
    next.settings.pencilRevision = 1;
  });
  host.post('stateSnapshot', stored);
  host.post('pencilSaved', { saved: true });
  await untilClosed(host, 'the saved editor to close');
  assert.deepEqual(await dialogFlagsOnceSent(host, 2), [true, false]);
  assert.equal((await rowNames(host))[0], 'My Figma');

  // An edited scenario keeps its place; deleting asks first and saves without it.
  await host.page.click(`.scenario-row[data-id="${added.id}"] [data-gesture="doubleTap"]`);
  await until(() => editorOpen(host), 'the edit editor');
  assert.equal(await host.page.evaluate(() => document.activeElement.id), 'binding-doubleTap');
  shown = await editor(host);
  assert.equal(shown.title, 'Edit Scenario');
  assert.deepEqual(shown.tools, ['Delete']);
  await host.page.click('#editor-delete');
  await until(() => host.page.evaluate(() => document.getElementById('confirm-removal')?.open), 'the confirmation');
  const question = await host.page.evaluate(() => [
    document.getElementById('removal-title').textContent,
    [...document.querySelectorAll('#confirm-removal button')].map((b) => b.textContent),
  ]);
  assert.deepEqual(question, ['Delete the scenario “My Figma”?', ['Cancel', 'Delete']]);
  await host.page.click('#confirm-removal button.warning');
  const removal = await nextSent(host, 'savePencilShortcuts', 2);
  assert.equal(removal.revision, 1);
  assert.deepEqual(removal.config.scenarios, first.settings.pencilShortcuts.scenarios);
  assert.equal(await host.page.evaluate(() => document.getElementById('confirm-removal')), null, 'a closed dialog is removed');
});

test('a catalog default only restores; recording fills a slot and stops on a press, a blur or a hidden page', async (t) => {
  const first = snapshot();
  const host = await startPencil(t, { first });
  await host.page.click('.scenario-row[data-id="krita"] .scenario-name');
  await until(() => editorOpen(host), 'the Krita editor');
  let shown = await editor(host);
  assert.equal(shown.title, 'Krita');
  assert.deepEqual(shown.tools, ['Restore Defaults']);
  assert.deepEqual(shown.fields, [], 'name and application are fixed');
  assert.deepEqual(shown.keys, ['E']);
  assert.equal(sent(host, 'runningApps').length, 0);

  await choose(host, 'binding-doubleTap', 'alternate');
  shown = await editor(host);
  assert.deepEqual(shown.keys, ['E', 'Record shortcut']);
  assert.equal(shown.save[1], true, 'an empty slot keeps Save disabled');
  assert.equal(await host.page.evaluate(() => document.activeElement.id), 'binding-doubleTap');

  await host.page.click('.record-key >> nth=1');
  const recording = await nextSent(host, 'recordShortcut', 1);
  const button = () =>
    host.page.evaluate(() => {
      const key = document.querySelectorAll('.record-key')[1];
      return [key.textContent, key.classList.contains('recording'), key.getAttribute('aria-label'), document.activeElement === key];
    });
  assert.deepEqual(await button(), ['Press a key…', true, null, true]);
  host.post('shortcutRecorded', { id: 'other', chord: { code: 'KeyQ', mods: [] } });
  host.post('shortcutRecorded', { id: recording.id, chord: { code: 'KeyK', mods: ['Control', 'Shift'] } });
  await until(async () => (await button())[0] === 'Ctrl+Shift+K', 'the recorded chord');
  assert.deepEqual(await button(), ['Ctrl+Shift+K', false, 'Double-Tap 2 · Ctrl+Shift+K', true]);
  assert.equal((await editor(host)).save[1], false);

  // Without a chord the slot keeps what it had.
  await host.page.click('.record-key >> nth=0');
  const second = await nextSent(host, 'recordShortcut', 2);
  assert.equal((await editor(host)).save[1], true, 'no Save while recording');
  host.post('shortcutRecorded', { id: second.id });
  await until(async () => (await editor(host)).keys[0] === 'E', 'the kept chord');
  assert.equal(await host.page.evaluate(() => document.activeElement === document.querySelector('.record-key')), true);

  // A press elsewhere in the dialog, the window's blur and a hidden page each stop a recording.
  const stops = ['a press in the dialog', 'a blur', 'a hidden page'];
  for (const [index, how] of stops.entries()) {
    await host.page.click('.record-key >> nth=0');
    await nextSent(host, 'recordShortcut', 3 + index);
    if (index === 0) await host.page.click('#editor-title');
    if (index === 1) await host.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    if (index === 2) {
      await host.page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.hidden;
      });
    }
    await nextSent(host, 'stopRecording', 1 + index, `stopRecording after ${how}`);
    assert.deepEqual((await editor(host)).keys, ['E', 'Ctrl+Shift+K'], how);
  }

  await host.page.click('#editor-restore');
  shown = await editor(host);
  assert.deepEqual([shown.keys, shown.choices['binding-doubleTap'], shown.save[1]], [['E'], 'key', false]);
  await host.page.click('#editor-cancel');
  await untilClosed(host, 'Cancel');
  assert.deepEqual(await dialogFlagsOnceSent(host, 2), [true, false]);
});

test('a default gesture editor, a failed save that keeps the draft, and closing by pane and pairing', async (t) => {
  const first = snapshot();
  const host = await startPencil(t, { first });
  await installPageClock(host);

  // Choosing a built-in action saves at once; choosing a keyboard shortcut opens the gesture's editor.
  await choose(host, 'squeeze', 'zoomIn');
  const builtin = await nextSent(host, 'savePencilShortcuts', 1);
  assert.deepEqual(builtin.config.squeeze, { type: 'builtin', action: 'zoomIn' });
  assert.equal(await host.page.evaluate(() => document.getElementById('squeeze').value), first.settings.pencilShortcuts.squeeze.action ?? 'key');
  host.post('pencilSaved', { saved: false });
  await until(() => host.page.evaluate(() => !document.getElementById('scenario-error').hidden), 'the refused save');

  await choose(host, 'squeeze', 'key');
  await until(() => editorOpen(host), 'the squeeze editor');
  let shown = await editor(host);
  assert.equal(shown.title, 'Squeeze');
  assert.deepEqual(shown.fields, []);
  assert.deepEqual(shown.keys, ['Record shortcut']);
  const options = await host.page.evaluate(() => [...document.getElementById('binding-squeeze').options].map((o) => o.value));
  assert.ok(!options.includes('inherit'));
  assert.equal(await host.page.evaluate(() => document.querySelector('.binding-block label').textContent), 'Action');
  await host.page.click('.record-key');
  const recording = await nextSent(host, 'recordShortcut', 1);
  host.post('shortcutRecorded', { id: recording.id, chord: { code: 'Minus', mods: ['Primary'] } });
  await until(async () => (await editor(host)).keys[0] === 'Ctrl+\u2212', 'the chord');
  await host.page.click('#editor-save');
  const save = await nextSent(host, 'savePencilShortcuts', 2);
  assert.deepEqual(save.config.squeeze, { type: 'key', keys: [{ code: 'Minus', mods: ['Primary'] }] });
  assert.equal(save.revision, 0);

  // Escape, Cancel and another pane leave a pending save's editor open.
  await host.page.keyboard.press('Escape');
  host.post('navigatePane', { pane: 'touch' });
  await until(() => host.page.evaluate(() => !document.getElementById('touch').hidden), 'the Touch pane');
  assert.equal(await editorOpen(host), true);
  await runPageClock(host, 10000);
  await until(async () => (await editor(host)).error !== '', 'the time-out');
  shown = await editor(host);
  assert.equal(shown.error, 'Couldn’t save. Try again. If the settings changed, reopen the editor.');
  assert.deepEqual(shown.save, ['Save', false], 'the draft is kept');
  assert.deepEqual(shown.keys, ['Ctrl+\u2212']);
  host.post('pencilSaved', { id: save.id, saved: true });
  host.post('navigatePane', { pane: 'pencil' });
  await until(() => host.page.evaluate(() => !document.getElementById('pencil').hidden), 'the Pencil pane');
  assert.equal(await editorOpen(host), true, 'the late answer is ignored');

  // A pairing hides the editor and keeps the draft; it comes back when the pairing ends.
  host.post('stateSnapshot', snapshot('pairing'));
  await untilClosed(host, 'the pairing to hide the editor');
  assert.deepEqual(await dialogFlagsOnceSent(host, 2), [true, false]);
  host.post('stateSnapshot', first);
  await until(() => editorOpen(host), 'the editor back after the pairing');
  assert.deepEqual(await dialogFlagsOnceSent(host, 3), [true, false, true]);
  assert.equal(await host.page.evaluate(() => document.querySelector('.nav-tab[aria-current="page"]').dataset.pane), 'pencil');
  assert.deepEqual((await editor(host)).keys, ['Ctrl+\u2212']);

  host.post('navigatePane', { pane: 'general' });
  await untilClosed(host, 'another pane to close the editor');
  assert.deepEqual(await dialogFlagsOnceSent(host, 4), [true, false, true, false]);

  // A default's keycap opens its editor with the binding it has.
  await host.page.click('.nav-tab[data-pane="pencil"]');
  await host.page.click('#doubleTapShortcut');
  await until(() => editorOpen(host), 'the double-tap editor');
  shown = await editor(host);
  assert.deepEqual([shown.title, shown.keys, shown.choices], ['Double-Tap', ['E'], { 'binding-doubleTap': 'key' }]);
});

test('a web scenario asks for a name and a tab title keyword', async (t) => {
  const host = await startPencil(t);
  await host.page.click('#scenarios [data-group="web"]');
  await host.page.click('#scenario-add');
  await until(() => editorOpen(host), 'the add editor');
  const field = await host.page.evaluate(() => {
    const keyword = document.getElementById('editor-keyword');
    return [document.querySelector('label[for="editor-keyword"]').textContent, keyword.placeholder, keyword.maxLength];
  });
  assert.deepEqual(field, ['Tab title keyword', 'Excalidraw', 256]);
  assert.equal(sent(host, 'runningApps').length, 0);
  await host.page.fill('#editor-name', ' Board ');
  await host.page.fill('#editor-keyword', '   ');
  assert.equal((await editor(host)).save[1], true);
  await host.page.fill('#editor-keyword', ' board.example ');
  await host.page.click('#editor-save');
  const save = await nextSent(host, 'savePencilShortcuts', 1);
  const added = save.config.scenarios[0];
  assert.deepEqual([added.kind, added.name, added.keyword, added.winExe, added.macBundle], ['web', 'Board', 'board.example', [], []]);
});

test('searching a scenario lists it, and Enter shows its tab and row', async (t) => {
  const host = await startPencil(t);
  await host.page.click('.nav-tab[data-pane="connection"]');
  await host.page.keyboard.press('Control+KeyK');
  await host.page.fill('#quick-search-input', 'tldraw');
  await until(
    () => host.page.evaluate(() => document.querySelector('#quick-search-results li')?.textContent.includes('tldraw')),
    'the scenario in the results',
  );
  await host.page.keyboard.press('Enter');
  await until(
    () => host.page.evaluate(() => document.querySelector('#scenarios [data-group="web"]').getAttribute('aria-pressed') === 'true'),
    'the web tab',
  );
  // The pane scrolls its row into view, smoothly.
  await until(
    () =>
      host.page.evaluate(() => {
        const found = document.querySelector('.scenario-row[data-id="tldraw"]');
        const box = found.getBoundingClientRect();
        const view = document.getElementById('pane-scroll').getBoundingClientRect();
        return !document.getElementById('pencil').hidden && box.top >= view.top && box.bottom <= view.bottom;
      }),
    'the row in view',
  );
});
