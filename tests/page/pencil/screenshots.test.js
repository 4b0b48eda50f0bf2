// Screenshots of the Pencil pane for a person to look at: the list of both kinds, the editors, the app chooser,
// recording, the read-only state and the save error, in both schemes, English and Japanese, at the usual and the
// minimum window size; each checked for sideways scrolling and for a dialog that fits the window.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { untilAtRest } from '../frame/snapshot.js';
import { editorOpen, nextSent, snapshot, startPencil, until } from './pane.js';

const shots = join(process.env.TESSALINE_BIN_DIR ?? '.', '..', 'page-screenshots', 'pencil');

async function shoot(host, name) {
  await untilAtRest(host, until, `${name} at rest`);
  const found = await host.page.evaluate(() => {
    const scroll = document.getElementById('pane-scroll');
    const dialog = document.querySelector('dialog[open]');
    const box = dialog?.getBoundingClientRect();
    return {
      sideways: scroll.scrollWidth > scroll.clientWidth,
      dialogFits: !box || (box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight),
      rowsFit: [...document.querySelectorAll('.scenario-row')].every((row) => row.scrollWidth <= row.clientWidth + 1),
    };
  });
  assert.equal(found.sideways, false, `${name}: the pane scrolls sideways`);
  assert.equal(found.dialogFits, true, `${name}: the dialog leaves the window`);
  assert.equal(found.rowsFit, true, `${name}: a row overflows`);
  mkdirSync(shots, { recursive: true });
  const path = join(shots, `${name}.png`);
  await host.page.screenshot({ path });
  console.log(`screenshot ${path}`);
}

const closeDialogs = async (host) => {
  await host.page.keyboard.press('Escape');
  await until(async () => !(await editorOpen(host)), 'the editor to close');
};

const cases = [
  { theme: 'light', locale: 'english', size: [780, 560] },
  { theme: 'dark', locale: 'english', size: [700, 490] },
  { theme: 'light', locale: 'japanese', size: [700, 490] },
  { theme: 'dark', locale: 'japanese', size: [780, 560] },
];

for (const { theme, locale, size } of cases) {
  test(`the Pencil pane in ${locale}, ${theme}, ${size.join('×')}`, async (t) => {
    const tag = `${locale}-${theme}-${size.join('x')}`;
    const host = await startPencil(t, { first: snapshot(locale), theme, size });
    await host.page.evaluate(() => document.getElementById('scenarios').scrollIntoView({ block: 'start' }));
    await shoot(host, `${tag}-apps`);
    await host.page.click('#scenarios [data-group="web"]');
    await shoot(host, `${tag}-web`);
    await host.page.click('#scenarios [data-group="app"]');

    await host.page.click('.scenario-row[data-id="onenote"] .scenario-name');
    await until(() => editorOpen(host), 'the catalog-default editor');
    await shoot(host, `${tag}-catalog-default`);
    await host.page.click('.record-key');
    await nextSent(host, 'recordShortcut', 1);
    await shoot(host, `${tag}-recording`);
    await closeDialogs(host);

    await host.page.click('#scenario-add');
    await until(() => editorOpen(host), 'the add editor');
    const asked = await nextSent(host, 'runningApps', 1);
    host.post('runningApps', {
      id: asked.id,
      apps: [
        { name: '<b>x</b>', winExe: ['<b>x</b>.exe'], macBundle: [] },
        { name: 'A painting program with a rather long name', winExe: ['longpainter.exe'], macBundle: [] },
      ],
    });
    await until(() => host.page.evaluate(() => document.querySelectorAll('#editor-app optgroup').length === 2), 'the apps');
    await host.page.click('#pencil-editor .select-wrap');
    await until(() => host.page.evaluate(() => Boolean(document.querySelector('.select-menu'))), 'the chooser menu');
    await shoot(host, `${tag}-app-chooser`);
    await host.page.keyboard.press('Escape');
    await until(() => host.page.evaluate(() => !document.querySelector('.select-menu')), 'the menu to close');
    host.post('pickedApp', { id: asked.id, name: 'Paint', winExe: ['paint.exe'], macBundle: [] });
    await until(() => host.page.evaluate(() => document.getElementById('editor-name').value === 'Paint'), 'the picked app');
    await host.page.click('#editor-save');
    await nextSent(host, 'savePencilShortcuts', 1);
    host.post('pencilSaved', { saved: false });
    await until(() => host.page.evaluate(() => !document.getElementById('editor-error').hidden), 'the save error');
    await shoot(host, `${tag}-scenario-editor-save-error`);
    await closeDialogs(host);

    // The read-only state, drawn over the same page: a later snapshot of a run whose file could not be read.
    const unreadable = snapshot('pencil_unreadable');
    unreadable.settings.pencilRevision = 1;
    host.post('stateSnapshot', unreadable);
    await until(() => host.page.evaluate(() => !document.getElementById('scenario-error').hidden), 'the read-only state');
    await host.page.evaluate(() => document.getElementById('scenarios').scrollIntoView({ block: 'start' }));
    await shoot(host, `${tag}-read-only`);
  });
}
