// The update pill and the update section as rules over the update view: texts, actions and states.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { updatePresentation } from '../../../src/app/bin/settings/page/update_view.js';

const snapshotWith = (updateState, update = { phase: 'idle', value: '', windowsAction: null }, updates = true) => ({
  capabilities: { updates, automaticUpdates: updates },
  settings: { automatic: true },
  updateState: { supported: updates, canCheckForUpdates: true, automaticallyChecks: true, availableVersion: null, downloadProgress: null, ...updateState },
  update,
});

test('the pill, the status line and the button follow the update', () => {
  const cases = [
    // name, update state, older form, pill [hidden, label, tooltip, action, disabled], status, button [text, action, primary, disabled]
    ['idle', { status: 'idle' }, undefined,
      [true, 'Update', 'Update', 'installUpdate', false], 'Check for new versions of Tessaline.', ['Check for Updates', 'check', false, false]],
    ['available', { status: 'available', availableVersion: '0.4.0' }, { phase: 'available', value: '0.4.0', windowsAction: 'download' },
      [false, 'Update', 'Update available: v0.4.0', 'installUpdate', false], 'Version 0.4.0 is available', ['Install Update', 'installUpdate', true, false]],
    ['available without a version', { status: 'available' }, undefined,
      [false, 'Update', 'Update', 'installUpdate', false], 'An update is available', ['Install Update', 'installUpdate', true, false]],
    ['downloading, cancellable', { status: 'downloading', availableVersion: '0.4.0', downloadProgress: 0.456 }, { phase: 'progress', value: '', windowsAction: 'cancel' },
      [false, 'Updating…', 'Update available: v0.4.0', 'reminder', false], 'Downloading update… 46%', ['Cancel Download', 'cancelUpdate', false, false]],
    ['downloading, past 1', { status: 'downloading', availableVersion: '0.4.0', downloadProgress: 1.7 }, { phase: 'progress', value: '', windowsAction: null },
      [false, 'Updating…', 'Update available: v0.4.0', 'installUpdate', false], 'Downloading update… 100%', ['Updating…', 'installUpdate', false, true]],
    ['downloading, progress unknown', { status: 'downloading', availableVersion: '0.4.0' }, { phase: 'progress', value: '', windowsAction: 'cancel' },
      [false, 'Updating…', 'Update available: v0.4.0', 'reminder', false], 'Downloading update…', ['Cancel Download', 'cancelUpdate', false, false]],
    ['ready', { status: 'readyToInstall', availableVersion: '0.4.0' }, { phase: 'progress', value: '', windowsAction: 'install' },
      [false, 'Restart to Update', 'Update available: v0.4.0', 'installUpdate', false], 'Update ready to install', ['Restart Now', 'installUpdate', true, false]],
    ['checking', { status: 'checking', canCheckForUpdates: false }, undefined,
      [true, 'Update', 'Update', 'installUpdate', true], 'Checking for updates…', ['Check for Updates', 'check', false, true]],
    ['installing', { status: 'checking', installing: true, canCheckForUpdates: false }, undefined,
      [true, 'Update', 'Update', 'installUpdate', true], 'Releasing input before restart…', ['Check for Updates', 'check', false, true]],
    ['error with a message', { status: 'error', errorMessage: 'The signature does not match.' }, undefined,
      [true, 'Update', 'Update', 'installUpdate', false], 'The signature does not match.', ['Check for Updates', 'check', false, false]],
    ['error without one', { status: 'error' }, undefined,
      [true, 'Update', 'Update', 'installUpdate', false], 'Couldn’t check for updates.', ['Check for Updates', 'check', false, false]],
  ];
  for (const [name, state, older, pill, status, button] of cases) {
    const shown = updatePresentation(snapshotWith(state, older));
    assert.deepEqual(
      [shown.pill.hidden, shown.pill.label, shown.pill.tooltip, shown.pill.action, shown.pill.disabled],
      pill,
      `${name}: pill`,
    );
    assert.equal(shown.status, status, `${name}: status`);
    assert.deepEqual([shown.button.text, shown.button.action, shown.button.primary, shown.button.disabled], button, `${name}: button`);
    assert.equal(shown.sectionHidden, false, name);
  }
  assert.equal(updatePresentation(snapshotWith({ status: 'error' })).statusError, true);
  assert.equal(updatePresentation(snapshotWith({ status: 'checking' })).busy, true);
});

test('without updates the section and the pill are hidden; the older form alone still works', () => {
  const off = updatePresentation(snapshotWith({ status: 'available', availableVersion: '0.4.0' }, undefined, false));
  assert.deepEqual([off.sectionHidden, off.pill.hidden], [true, true]);
  // An older program sends only `update`: the pill checks instead of installing, and a download is not cancelled
  // through the section's button.
  const older = updatePresentation({
    capabilities: { updates: true },
    canCheck: true,
    update: { phase: 'progress', value: '', windowsAction: 'cancel' },
  });
  assert.deepEqual([older.pill.action, older.button.text, older.button.action], ['reminder', 'Cancel Download', 'check']);
  const available = updatePresentation({ capabilities: { updates: true }, canCheck: true, update: { phase: 'available', value: '0.4.0', windowsAction: 'download' } });
  assert.deepEqual([available.pill.action, available.button.action, available.status], ['check', 'check', 'Version 0.4.0 is available']);
});
