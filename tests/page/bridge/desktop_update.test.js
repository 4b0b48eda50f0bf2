// The update view the page builds from a snapshot, in both forms a program may send.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { desktopUpdate } from '../../../src/app/bin/settings/page/bridge.js';

test('the older update form maps its phase, and the newer form wins member by member', () => {
  const cases = [
    {
      name: 'progress to install',
      snapshot: { update: { phase: 'progress', windowsAction: 'install' } },
      expect: { status: 'readyToInstall', actionable: true, cancelDownload: false },
    },
    {
      name: 'progress with cancel',
      snapshot: { update: { phase: 'progress', windowsAction: 'cancel' } },
      expect: { status: 'downloading', actionable: true, cancelDownload: true },
    },
    {
      name: 'progress without an action',
      snapshot: { update: { phase: 'progress' } },
      expect: { status: 'downloading', cancelDownload: false },
    },
    { name: 'current', snapshot: { update: { phase: 'current' } }, expect: { status: 'upToDate', actionable: false } },
    {
      name: 'failed with a value',
      snapshot: { update: { phase: 'failed', value: 'disk full' } },
      expect: { status: 'error', errorMessage: 'disk full', availableVersion: null },
    },
    {
      name: 'available with a value',
      snapshot: { update: { phase: 'available', value: '2.1.0' } },
      expect: { status: 'available', availableVersion: '2.1.0', errorMessage: null, actionable: true },
    },
    {
      name: 'another phase is kept as it is',
      snapshot: { update: { phase: 'checking' } },
      expect: { status: 'checking', actionable: false },
    },
    {
      name: 'installing',
      snapshot: { update: { phase: 'installing' } },
      expect: { installing: true },
    },
    {
      name: 'updates switched off beat the state',
      snapshot: { capabilities: { updates: false }, updateState: { supported: true, status: 'available' } },
      expect: { supported: false, status: 'available' },
    },
    {
      name: 'the state says whether it is supported',
      snapshot: { capabilities: { updates: true }, updateState: { supported: false } },
      expect: { supported: false },
    },
    {
      name: 'neither form',
      snapshot: {},
      expect: {
        status: 'idle',
        supported: false,
        canCheckForUpdates: false,
        automaticallyChecks: false,
        availableVersion: null,
        errorMessage: null,
        downloadProgress: undefined,
        installing: false,
        actionable: false,
        cancelDownload: false,
      },
    },
    {
      name: 'neither form with truthy capabilities',
      snapshot: { capabilities: { updates: 1 }, canCheck: true, settings: { automatic: true } },
      expect: { status: 'idle', supported: true, canCheckForUpdates: true, automaticallyChecks: true },
    },
    {
      name: 'the newer form first',
      snapshot: {
        updateState: {
          status: 'downloading',
          canCheckForUpdates: false,
          automaticallyChecks: false,
          availableVersion: '3.0.0',
          errorMessage: 'late',
          downloadProgress: 0.5,
          installing: false,
        },
        update: { phase: 'installing', value: '1.0.0', windowsAction: 'cancel' },
        canCheck: true,
        settings: { automatic: true },
      },
      expect: {
        status: 'downloading',
        canCheckForUpdates: false,
        automaticallyChecks: false,
        availableVersion: '3.0.0',
        errorMessage: 'late',
        downloadProgress: 0.5,
        installing: false,
        actionable: true,
        cancelDownload: true,
      },
    },
    { name: 'no snapshot at all', snapshot: null, expect: { status: 'idle', supported: false } },
  ];
  for (const { name, snapshot, expect } of cases) {
    const view = desktopUpdate(snapshot);
    for (const [member, value] of Object.entries(expect)) assert.deepEqual(view[member], value, `${name}: ${member}`);
  }
});
