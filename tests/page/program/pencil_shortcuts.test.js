// The Pencil pane as a user meets it in the real programs: with the receiver running and a cabled simulated iPad,
// the user records Ctrl+Shift+K for Krita's squeeze in tessaline-settings, saves, and the iPad's next squeeze in
// Krita types it; a save the disk refuses shows the save error and is logged.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';

import { delay, until } from '../host/harness.js';
import { binDir, makeSession, screenshot } from './program.js';

const fixtures = join(process.env.TESSALINE_SOURCE_DIR ?? '.', 'tests', 'support', 'fixtures', 'startup');

// A simulator of ours, with the lines it prints.
function simulator(t, name, args) {
  const child = spawn(join(binDir, name), args, {
    env: { PATH: process.env.PATH, TESSALINE_NETWORK_INTERFACES: 'lo' },
    stdio: ['pipe', 'pipe', 'pipe'],
    detached: true,
  });
  const lines = [];
  createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  const exited = new Promise((resolve) => child.on('exit', () => resolve(true)));
  t.after(async () => {
    child.stdin.end();
    if (!(await Promise.race([exited, delay(5000).then(() => false)]))) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
  });
  const listening = () =>
    until(() => lines.find((line) => line.startsWith('listening '))?.slice('listening '.length), `${name} to listen`);
  return { child, lines, listening };
}

// The user at the keyboard: datagrams on the settings program's keyboard socket, each answered once the hooks had it.
function pressKeys(socket, keys) {
  const script = [
    'import os, socket, sys, tempfile',
    'me = os.path.join(tempfile.mkdtemp(), "sender")',
    's = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(me); s.settimeout(10)',
    'for line in sys.argv[2:]:',
    '    s.sendto(line.encode(), sys.argv[1])',
    '    answer = s.recv(200).decode()',
    '    if answer != "ok": sys.exit(answer)',
  ].join('\n');
  execFileSync('python3', ['-c', script, socket, ...keys]);
}

const writeForeground = (path, window) => {
  writeFileSync(`${path}.new`, JSON.stringify(window));
  renameSync(`${path}.new`, path);
};

function injectedKeys(log) {
  if (!existsSync(log)) return [];
  return readFileSync(log, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((entry) => entry.kind === 'key')
    .map((entry) => {
      const scan = (entry.flags & 0x8) !== 0;
      return `${scan ? 'scan' : 'vk'} 0x${(scan ? entry.scan : entry.vk).toString(16)} ${entry.flags & 0x2 ? 'up' : 'down'}`;
    });
}

test('a chord recorded and saved in the settings window is what the iPad squeeze types in Krita', async (t) => {
  const session = makeSession(t);
  const root = session.root;
  const injectLog = join(root, 'inject.jsonl');
  const foreground = join(root, 'foreground.json');
  const keyboard = join(root, 'keys.sock');
  const squeezeCue = join(root, 'squeeze-now');
  copyFileSync(join(fixtures, 'one_display.json'), session.env.TESSALINE_DISPLAYS);
  const catalog = JSON.parse(readFileSync(join(process.env.TESSALINE_SOURCE_DIR, 'src/app/bin/settings/page/pencil-scenarios.json'), 'utf8'));
  const krita = catalog.defaults[0];
  const kritaWindow = {
    window: 77,
    pid: 4000000000,
    class: 'Qt5QWindowIcon',
    title: `Drawing - ${krita.name}`,
    image_path: `C:\\Program Files\\${krita.name}\\bin\\${krita.winExe[0]}`,
  };
  writeForeground(foreground, kritaWindow);

  const script = join(root, 'gestures.jsonl');
  writeFileSync(
    script,
    [
      { op: 'await', kind: 'ActiveArea', timeoutMs: 20000 },
      { op: 'events', events: [{ type: 'PencilDoubleTap', x: 0.5, y: 0.5 }] },
      { op: 'awaitFile', path: squeezeCue, timeoutMs: 120000 },
      { op: 'events', events: [{ type: 'PencilButton', x: 0.5, y: 0.5 }] },
    ]
      .map((line) => JSON.stringify(line))
      .join('\n') + '\n',
  );
  const ipad = simulator(t, 'ipad-sim', ['--usb', '--script', script, '--record', join(root, 'ipad.jsonl')]);
  const ipadAddress = await ipad.listening();
  const mux = simulator(t, 'usbmux-sim', []);
  const muxAddress = await mux.listening();
  mux.child.stdin.write(`plug 1 KRITA-IPAD-SERIAL peer=${ipadAddress}\n`);
  await until(() => mux.lines.includes('ok'), 'the iPad plugged in');

  Object.assign(session.env, {
    TESSALINE_USBMUXD_ADDRESS: muxAddress,
    TESSALINE_INJECT_LOG: injectLog,
    TESSALINE_FOREGROUND: foreground,
  });
  const receiver = session.receiver(['--settings-already-open']);
  const logText = () => {
    const log = join(session.data, 'tessaline.log');
    return existsSync(log) ? readFileSync(log, 'utf8') : '';
  };
  await until(() => injectedKeys(injectLog).length >= 2, 'the double tap to type E', 60000).catch((error) => {
    throw new Error(`${error.message}; receiver: ${receiver.lines.join('\n')}; log: ${logText()}`);
  });
  assert.deepEqual(injectedKeys(injectLog), ['scan 0x12 down', 'scan 0x12 up']);

  const settings = session.settings(['--pencil'], { TESSALINE_KEYBOARD: keyboard, TESSALINE_LOG: 'info' });
  await until(async () => (await session.peek())?.foreground, 'the settings window in front', 90000).catch((error) => {
    throw new Error(`${error.message}; stderr: ${settings.lines.join('\n')}`);
  });
  const page = await session.page();
  await until(() => page.evaluate(() => Boolean(document.querySelector('.scenario-row[data-id="krita"]'))), 'the Krita row', 30000);
  const window = await session.dump();
  // While the user records, the settings window is in front.
  writeForeground(foreground, { window: 5, pid: window.pid, class: window.class, title: window.title });

  await page.click('.scenario-row[data-id="krita"] .scenario-name');
  await until(() => page.evaluate(() => document.getElementById('pencil-editor').open), 'the Krita editor');
  await page.evaluate(() => {
    const select = document.getElementById('binding-squeeze');
    select.value = 'key';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.click('.binding-block[data-gesture="squeeze"] .record-key');
  await until(() => page.evaluate(() => document.querySelector('.record-key.recording')?.textContent === 'Press a key…'), 'listening');
  await until(async () => (await session.dump()).properties?.includes('Brantmoor.Tessaline.RecordingShortcut'), 'the recording property');
  pressKeys(keyboard, ['down 162', 'down 160', 'down 75', 'up 75', 'up 160', 'up 162']);
  const slot = () => page.evaluate(() => document.querySelector('.binding-block[data-gesture="squeeze"] .record-key').textContent);
  await until(async () => (await slot()) === 'Ctrl+Shift+K', 'the recorded chord');
  await screenshot(page, 'pencil-recorded');

  await page.click('#editor-save');
  await until(async () => !(await page.evaluate(() => document.getElementById('pencil-editor').open)), 'the editor to close');
  const file = join(session.data, 'pencil-shortcuts.json');
  const stored = JSON.parse(
    execFileSync('python3', ['-c', 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))', file], { encoding: 'utf8' }),
  );
  const kritaStored = stored.scenarios.find((scenario) => scenario.id === 'krita');
  assert.deepEqual(kritaStored.squeeze, { type: 'key', keys: [{ code: 'KeyK', mods: ['Control', 'Shift'] }] });
  assert.match(readFileSync(file, 'utf8'), /^\{\n {2}"/, 'two-space indentation');
  const keycap = await page.evaluate(() => document.querySelector('.scenario-row[data-id="krita"] [data-gesture="squeeze"]').textContent);
  assert.equal(keycap, 'Ctrl+Shift+K', 'the list shows the stored setting');

  // The receiver takes the new file, and Krita in front gets the chord from the next squeeze.
  await until(() => logText().includes('[shortcuts] Pencil shortcuts reloaded'), 'the receiver to reload', 30000);
  writeForeground(foreground, kritaWindow);
  writeFileSync(squeezeCue, '');
  const chord = ['vk 0xa2 down', 'vk 0xa0 down', 'scan 0x25 down', 'scan 0x25 up', 'vk 0xa0 up', 'vk 0xa2 up'];
  await until(() => injectedKeys(injectLog).length >= 2 + chord.length, 'the squeeze to type the chord', 30000).catch((error) => {
    throw new Error(`${error.message}; keys: ${injectedKeys(injectLog).join(', ')}`);
  });
  const typed = injectedKeys(injectLog).slice(2);
  assert.equal(typed.length, chord.length);
  assert.deepEqual(typed.filter((key) => key.startsWith('scan')), ['scan 0x25 down', 'scan 0x25 up']);

  // A save the disk refuses: the file is a folder now.
  rmSync(file);
  mkdirSync(file);
  await page.click('.scenario-row[data-id="csp"] .switch');
  await until(
    () => page.evaluate(() => !document.getElementById('scenario-error').hidden),
    'the save error',
    20000,
  );
  assert.equal(
    await page.evaluate(() => document.getElementById('scenario-error').textContent),
    'Couldn’t save. Try again. If the settings changed, reopen the editor.',
  );
  assert.equal(await page.evaluate(() => document.querySelector('.scenario-row[data-id="csp"] input').checked), true);
  await until(() => settings.lines.some((line) => line.includes('[settings] could not save Pencil shortcuts: ')), 'the log line').catch(
    (error) => {
      throw new Error(`${error.message}; stderr: ${settings.lines.join('\n')}`);
    },
  );
  await screenshot(page, 'pencil-save-refused');
});
