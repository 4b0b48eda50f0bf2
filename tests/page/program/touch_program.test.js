// The Touch pane with the real receiver: a user who had Tap to Click on turns it off by clicking its switch; the
// configuration then holds it off with the revision of turning it off one higher, and the receiver, woken by the
// settings program, takes the new configuration.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { until } from '../host/harness.js';
import { makeSession, screenshot } from './program.js';

// The configuration as a TOML reader sees it.
const readConfig = (path) =>
  JSON.parse(
    execFileSync('python3', ['-c', 'import json,sys,tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', path], {
      encoding: 'utf8',
    }),
  );

// The receiver's log lines so far.
const logLines = (session) => {
  const path = join(session.data, 'tessaline.log');
  return existsSync(path) ? readFileSync(path, 'utf8').split('\n') : [];
};
const applied = (session) => logLines(session).filter((line) => line.endsWith(' [config] applied settings without restart')).length;

test('turning Tap to Click off stores it with its revision, and the receiver takes it', async (t) => {
  const session = makeSession(t);
  const configPath = join(session.data, 'config.toml');
  session.write('config.toml', 'finger_tap_enabled = true\nfinger_tap_disable_revision = 4\n');
  const receiver = session.receiver(['--settings-already-open']);
  await until(() => existsSync(join(session.data, 'status.json')), 'the receiver to publish its status', 60000).catch((error) => {
    throw new Error(`${error.message}; receiver: ${receiver.lines.join('\n')}`);
  });
  await until(() => logLines(session).some((line) => line.includes(' [config] loaded ')), 'the receiver to load the configuration', 30000);

  const window = session.settings(['--touch']);
  const page = await session.page().catch((error) => {
    throw new Error(`${error.message}; settings: ${window.lines.join('\n')}`);
  });
  await until(() => page.evaluate(() => !document.getElementById('touch').hidden), 'the Touch pane', 30000);
  await until(() => page.evaluate(() => document.getElementById('tap').checked), 'the Tap switch on, as stored', 30000);
  await screenshot(page, 'touch-tap-on');

  const before = applied(session);
  await page.locator('label.switch', { has: page.locator('#tap') }).click();
  const stored = await until(
    () => {
      const config = readConfig(configPath);
      return config.finger_tap_enabled === false ? config : null;
    },
    'Tap off in config.toml',
    30000,
  ).catch((error) => {
    throw new Error(`${error.message}; config: ${readFileSync(configPath, 'utf8')}`);
  });
  assert.equal(stored.finger_tap_disable_revision, 5, JSON.stringify(stored));
  await until(() => applied(session) > before, 'the receiver to apply the new configuration', 30000).catch((error) => {
    throw new Error(`${error.message}; receiver log: ${logLines(session).join('\n')}`);
  });

  // The switch stays off once the next snapshot brings the stored value back.
  await until(
    () => page.evaluate(() => document.getElementById('tap').checked === false && document.getElementById('tap').isConnected),
    'the Tap switch off',
  );
  assert.equal(await page.evaluate(() => document.getElementById('tap').checked), false);
  await screenshot(page, 'touch-tap-off');
});
