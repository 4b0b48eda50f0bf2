// The eight locale tables against the English one: the same keys in the same order, the same placeholders, the
// product name and separators kept, no empty text, and the English texts other parts of the program and the
// user documentation quote.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { LOCALES } from '../../../src/app/bin/settings/page/i18n.js';

const tableOrder = [
  'window.minimize', 'window.maximize', 'window.restore', 'window.close', 'general', 'status', 'search.title',
  'search.placeholder', 'search.empty', 'nav.hide_sidebar', 'nav.show_sidebar', 'footer.no_ipad', 'footer.detected',
  'footer.connected', 'connecting', 'connection', 'display', 'pressure', 'custom', 'doubleTap', 'squeeze', 'disabled',
  'undo', 'redo', 'reset', 'login', 'application', 'permissions', 'permissions.required', 'permissions.granted',
  'permissions.access', 'permissions.monitoring', 'copied', 'about', 'version', 'versionOnly', 'cancel', 'monitoring',
  'settings', 'mapping', 'pencil', 'touch', 'usb.waitingForApp', 'usb.connecting', 'usb.disconnected',
  'usb.reconnect', 'notConnected', 'hotspotGuide', 'issue.windowsBluetooth', 'issue.windowsNetwork',
  'issue.localNetwork', 'issue.firewall', 'battery', 'charging', 'disconnect', 'forget', 'dismiss', 'connect',
  'testHint', 'accessibility', 'deviceControl', 'protectionOverride', 'accessHint', 'restartHint', 'restart',
  'openSettings', 'problem', 'issue.mismatch', 'issue.poweredOff', 'issue.unauthorized', 'issue.handshake',
  'issue.pairingData', 'issue.usbError', 'issue.bluetoothError', 'issue.unsupported', 'retry', 'releases',
  'pairTitle', 'compare', 'confirm', 'waiting', 'paired', 'available', 'unavailable', 'offlineApple',
  'offlineWindows', 'mobileHotspot', 'firewall', 'repair', 'weak', 'otherComputer', 'releaseToPair', 'connectDevice',
  'tracking', 'pencilMappingMode', 'absolute', 'relative', 'orientation', 'landscape', 'portrait', 'landscapeHint',
  'portraitHint', 'relativeHint', 'regions', 'areaMode', 'full', 'matchAspect', 'customHint', 'iPadRegion',
  'displayRegion', 'noDisplay', 'builtIn', 'primary', 'gamma', 'soft', 'firm', 'pencil.scenarios', 'pencil.apps',
  'pencil.web', 'pencil.add', 'pencil.edit', 'pencil.hint', 'pencil.defaultHint', 'pencil.key', 'pencil.alternate',
  'pencil.inherit', 'pencil.action', 'pencil.enable', 'pencil.reorder', 'pencil.save', 'pencil.restore',
  'pencil.delete', 'pencil.name', 'pencil.keyword', 'pencil.browse', 'pencil.choose', 'pencil.templates',
  'pencil.running', 'pencil.record', 'pencil.listening', 'pencil.appError', 'pencil.loadError', 'pencil.saveError',
  'gestures', 'gestureHint', 'rightClick', 'middleClick', 'pan', 'brushLarger', 'brushSmaller', 'zoomIn', 'zoomOut',
  'trackpad', 'trackpad.scope', 'tap', 'scroll', 'naturalScroll', 'keyboard', 'clutch', 'drawKey', 'reserved', 'how',
  'instructions', 'monitoringHint', 'advanced', 'activation', 'activationHint', 'activationAccess', 'approval',
  'loginItems', 'updates', 'check', 'update.cancel', 'update.short', 'update.updating', 'update.restart',
  'update.tooltip', 'update.install', 'update.restartAction', 'update.idle', 'update.checking', 'update.upToDate',
  'update.available', 'update.availableGeneric', 'update.downloading', 'update.readyToInstall', 'update.error',
  'automatic', 'update.installing', 'support', 'website', 'diagnostics', 'diagnosticsHint', 'copy', 'export',
  'exportError', 'privacy', 'email', 'fingerSpeed', 'leftShift', 'leftOption', 'leftControl', 'leftAlt', 'rightShift',
  'rightOption', 'rightControl', 'rightAlt', 'bluetooth', 'openPad', 'usbGuide', 'btGuide', 'allDisplays', 'preview',
  'relativeSpeed', 'wifiGuide.title', 'wifiGuide.intro', 'wifiGuide.mac', 'wifiGuide.permission', 'wifiGuide.home',
  'wifiGuide.hotspot', 'openBluetooth', 'forgetConfirm', 'pencil.deleteConfirm', 'pencil.saving', 'enableDrawKey',
  'pairExpired',
];

const english = LOCALES.en;
const placeholders = (text) => [...text.matchAll(/\{([^{}]*)\}/g)].map((match) => match[1]).sort();
const count = (text, fragment) => text.split(fragment).length - 1;

test('there are eight tables and each has the keys in table order', () => {
  assert.deepEqual(Object.keys(LOCALES).sort(), ['de', 'en', 'es', 'fr', 'ja', 'ko', 'zh-Hans', 'zh-Hant']);
  assert.equal(tableOrder.length, 226);
  for (const [locale, table] of Object.entries(LOCALES)) {
    assert.deepEqual(Object.keys(table), tableOrder, `keys of ${locale}`);
  }
});

test('every text is a non-empty string with the English placeholders, product name and separators', () => {
  const problems = [];
  for (const [locale, table] of Object.entries(LOCALES)) {
    for (const key of tableOrder) {
      const text = table[key];
      const reference = english[key];
      if (typeof text !== 'string' || text.trim() === '') {
        problems.push(`${locale} ${key}: empty`);
        continue;
      }
      if (placeholders(text).join() !== placeholders(reference).join()) {
        problems.push(`${locale} ${key}: placeholders ${placeholders(text)} instead of ${placeholders(reference)}`);
      }
      if (reference.includes('Tessaline') && !text.includes('Tessaline')) {
        problems.push(`${locale} ${key}: no Tessaline`);
      }
      for (const separator of ['·', '→']) {
        if (count(text, separator) !== count(reference, separator)) {
          const found = count(text, separator);
          problems.push(`${locale} ${key}: ${found} "${separator}" instead of ${count(reference, separator)}`);
        }
      }
    }
  }
  assert.deepEqual(problems, []);
});

test('the English texts that are quoted elsewhere read exactly so', () => {
  const quoted = {
    'nav.hide_sidebar': 'Hide sidebar ({shortcut})',
    'nav.show_sidebar': 'Show sidebar ({shortcut})',
    'search.title': 'Search Settings',
    'search.placeholder': 'Search settings…',
    'search.empty': 'No matching settings',
    'footer.no_ipad': 'No iPad',
    'footer.detected': '{device} detected',
    'footer.connected': '{device} connected',
    'usb.waitingForApp': 'USB-C connected · Open Tessaline on iPad',
    'usb.connecting': 'Connecting over USB-C…',
    'usb.disconnected': 'USB-C plugged in · Connection paused',
    hotspotGuide: 'For 5 GHz, go to Settings → Network & internet → Mobile hotspot.',
    'issue.windowsBluetooth': 'Check Bluetooth in Settings → Bluetooth & devices.',
    'issue.windowsNetwork':
      'Allow Tessaline in Windows Security → Firewall & network protection → Allow an app through firewall.',
    'issue.mismatch': 'Update Tessaline on both devices, then reconnect.',
    'issue.handshake': 'Reopen Tessaline on iPad. If this persists, update both apps.',
    'issue.pairingData': 'Couldn’t read the saved pairing. Retry or pair again.',
    'issue.usbError': 'Keep Tessaline open on iPad and reconnect the USB-C cable.',
    'issue.bluetoothError': 'Keep Tessaline open on iPad and retry Bluetooth.',
    'issue.unsupported': 'Bluetooth is unavailable on this computer. Use USB-C.',
    compare: 'Continue only if the same six-digit code appears on your iPad.',
    confirm: 'Codes Match',
    waiting: 'Waiting for confirmation on iPad…',
    pairExpired: 'Code expired. Select this iPad on your computer to pair again.',
    offlineWindows:
      'Open Tessaline on your iPad. Work or public Wi-Fi may isolate devices, and a firewall can block discovery. ' +
      'Connect your iPad to this PC’s hotspot or switch to Automatic on iPad to use Bluetooth.',
    forgetConfirm: 'Forget the pairing with {name}?',
    version: 'Version {version} ({build})',
    versionOnly: 'Version {version}',
    'update.tooltip': 'Update available: v{version}',
    'update.available': 'Version {version} is available',
    'update.installing': 'Releasing input before restart…',
    instructions:
      'Slide one finger to move the pointer. Hold {key} while sliding to draw. Release it to reposition.',
    accessHint: 'In Privacy & Security → {pane}, turn on Tessaline, then restart Tessaline.',
    activationAccess: 'Enable {pane} and Input Monitoring, then reopen Tessaline.',
    copied: 'Copied Diagnostics',
    exportError: 'Export failed.',
    diagnosticsHint:
      'Includes app, system, permission, connection and mapping details. ' +
      'Excludes stroke coordinates and document content.',
    // The Pencil pane's texts and its action labels.
    'pencil.scenarios': 'App & Web Scenarios',
    'pencil.apps': 'Apps',
    'pencil.web': 'Web',
    'pencil.add': 'Add Scenario',
    'pencil.edit': 'Edit Scenario',
    'pencil.hint': 'Overrides default gestures automatically for matching apps or browser tabs.',
    'pencil.key': 'Keyboard Shortcut',
    'pencil.alternate': 'Alternate Two Keys (A ↔ B)',
    'pencil.inherit': 'Default',
    'pencil.action': 'Action',
    'pencil.enable': 'Enable {name}',
    'pencil.reorder': 'Drag or press {shortcut} to reorder',
    'pencil.save': 'Save',
    'pencil.restore': 'Restore Defaults',
    'pencil.delete': 'Delete',
    'pencil.name': 'Scenario name',
    'pencil.keyword': 'Tab title keyword',
    'pencil.browse': 'Browse…',
    'pencil.choose': 'Choose an app or template…',
    'pencil.templates': 'Templates',
    'pencil.running': 'Running apps',
    'pencil.record': 'Record shortcut',
    'pencil.listening': 'Press a key…',
    'pencil.appError': 'Choose an app with a valid identifier.',
    'pencil.loadError': 'Couldn’t load the shortcut file. Editing is unavailable.',
    'pencil.saveError': 'Couldn’t save. Try again. If the settings changed, reopen the editor.',
    'pencil.deleteConfirm': 'Delete the scenario “{name}”?',
    'pencil.saving': 'Saving…',
    squeeze: 'Squeeze',
    doubleTap: 'Double-Tap',
    cancel: 'Cancel',
    rightClick: 'Right Click',
    middleClick: 'Middle Click',
    undo: 'Undo',
    redo: 'Redo',
    pan: 'Pan (Space)',
    brushLarger: 'Larger brush',
    brushSmaller: 'Smaller brush',
    zoomIn: 'Zoom in',
    zoomOut: 'Zoom out',
    disabled: 'Disabled',
  };
  for (const [key, text] of Object.entries(quoted)) assert.equal(english[key], text, key);
});

test('the other tables are translations, not copies of English', () => {
  // A few terms read the same in every language; a table where most texts equal English was not translated.
  for (const [locale, table] of Object.entries(LOCALES)) {
    if (locale === 'en') continue;
    const same = tableOrder.filter((key) => table[key] === english[key]);
    assert.ok(same.length < 20, `${locale} repeats English in ${same.length} texts: ${same.join(', ')}`);
  }
});
