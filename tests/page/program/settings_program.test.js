// The real tessaline-settings as a user meets it: the window shows its page once painted, a second start hands
// its pane over, the receiver's tray brings it forward and closes it, and without a browser one box says why.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { until } from '../host/harness.js';
import { makeSession, screenshot } from './program.js';

// The files a user's session holds: settings that differ from the defaults, two displays and a receiver status
// written just now that has found an iPad nearby.
function writeUserFiles(session) {
  const monitor = (index, left, flags) => ({
    info: { rect: { left, top: 0, right: left + 1920, bottom: 1080 }, flags, device: `\\\\.\\DISPLAY${index}` },
    devices: [],
    dpi: { x: 96, y: 96 },
  });
  writeFileSync(session.env.TESSALINE_DISPLAYS, JSON.stringify({ display_config: [], monitors: [monitor(1, 0, 1), monitor(2, 1920, 0)] }));
  session.write('config.toml', 'gamma = 1.5\nfinger_tap_enabled = true\n');
  session.write(
    'status.json',
    JSON.stringify({
      updated_at_unix_ms: Date.now(),
      label: 'Not connected',
      connected: false,
      discovered_devices: [{ id: 'wifi:studio', name: 'Studio iPad', trusted: false }],
    }),
  );
}

const activeTab = (page) =>
  page.evaluate(() => ({
    tab: document.querySelector('.nav-tab[aria-current="page"]')?.dataset.pane,
    shown: [...document.querySelectorAll('#pane-scroll > .pane')].filter((pane) => !pane.hidden).map((pane) => pane.id),
    title: document.getElementById('pane-title').textContent,
    lang: document.documentElement.lang,
  }));

async function openWindow(t, args, options) {
  const session = makeSession(t, options);
  writeUserFiles(session);
  const first = session.settings(args);
  const seen = [];
  const shown = await until(
    async () => {
      const state = await session.peek();
      if (state) seen.push(state.visible);
      return state?.visible && state.foreground ? state : null;
    },
    'the window to show in front',
    90000,
  ).catch((error) => {
    throw new Error(`${error.message}; stderr: ${first.lines.join('\n')}`);
  });
  const page = await session.page();
  // The browser takes its time to start; until the page has painted the window stays hidden.
  assert.equal(seen[0], false, 'the window is made hidden');
  return { session, first, shown, page };
}

test('the window shows the General pane in the user language once painted, and a second start switches it', async (t) => {
  const { session, first, shown, page } = await openWindow(t, ['--general'], { language: 'ja_JP.UTF-8' });
  assert.equal(shown.title, 'Tessaline');
  assert.deepEqual(await activeTab(page), { tab: 'general', shown: ['general'], title: '一般', lang: 'ja' });
  assert.equal(await page.evaluate(() => document.fonts.status), 'loaded');
  await screenshot(page, 'general-ja');

  const second = session.settings(['--touch']);
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  assert.deepEqual(second.lines, [], 'the second start shows no box and logs nothing');
  await until(async () => (await activeTab(page)).tab === 'touch', 'the first window to switch to Touch');
  assert.deepEqual(await activeTab(page), { tab: 'touch', shown: ['touch'], title: 'タッチ', lang: 'ja' });
  await screenshot(page, 'touch-ja');

  // The program keeps the pane too: a page loaded afresh is put on it.
  await page.reload();
  await until(
    async () => {
      const now = await activeTab(page);
      return now.lang === 'ja' && now.tab === 'touch';
    },
    'the reloaded page on the program pane',
  );
  assert.equal(first.child.exitCode, null, 'the first window runs on');
  assert.deepEqual(first.lines, [], 'no box and no error');

  // Its user closes it: the program ends.
  assert.equal(await session.windowHost('close'), 'ok');
  assert.deepEqual(await first.exited, { code: 0, signal: null });
  assert.deepEqual(first.lines, []);
});

test('the receiver tray brings the window forward and its Quit closes it', async (t) => {
  const { session, first, page } = await openWindow(t, ['--pencil']);
  assert.equal((await activeTab(page)).tab, 'pencil');
  const receiver = session.receiver(['--settings-already-open']);
  await until(
    () => session.tray('dump').catch(() => null),
    'the receiver tray',
    60000,
  );
  await session.windowHost('deactivate');
  await until(async () => (await session.dump()).foreground === false, 'another window in front');

  assert.equal(await session.tray('click settings'), 'ok');
  await until(async () => (await session.dump()).foreground === true, 'the settings window in front');
  await until(async () => (await activeTab(page)).tab === 'connection', 'the pane the tray asked for');

  assert.equal(await session.tray('click quit'), 'ok');
  assert.deepEqual(await first.exited, { code: 0, signal: null });
  assert.deepEqual(first.lines, []);
  assert.deepEqual(await receiver.exited, { code: 0, signal: null });
  assert.equal(existsSync(join(session.runtime, 'tessaline', 'Brantmoor.Tessaline.Settings.ctl')), false);
});

test('without its browser the program shows one box with the cause and ends', async (t) => {
  const session = makeSession(t, { extra: { TESSALINE_WEBVIEW_HOST: '/nonexistent' } });
  writeUserFiles(session);
  const run = session.settings(['--general']);
  assert.deepEqual(await run.exited, { code: 0, signal: null });
  assert.equal(run.lines.length, 1, run.lines.join('\n'));
  const box = /^\[dialog\] error: (Could not start Microsoft Edge WebView2 Runtime: (.+)) -> ok$/.exec(run.lines[0]);
  assert.ok(box, run.lines[0]);
  assert.match(box[2], /\/nonexistent/, 'the cause names what could not start');
  assert.equal(await session.peek(), null, 'no window is left');
});
