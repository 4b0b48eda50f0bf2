// The real tessaline-settings with a receiver's status that keeps coming: an iPad nearby shows under Available, and
// pressing Connect as a user would leaves the receiver a request naming that iPad.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { until } from '../host/harness.js';
import { makeSession, screenshot } from './program.js';

// Every file under a folder with its text.
function filesUnder(folder) {
  const found = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) found.push(...filesUnder(path));
    else found.push([path, readFileSync(path, 'utf8')]);
  }
  return found;
}

test('an iPad nearby is listed, and Connect asks the receiver to pair with it', async (t) => {
  const session = makeSession(t);
  // The receiver rewrites its status while it runs; the settings program takes only a fresh one.
  const writeStatus = () =>
    session.write(
      'status.json',
      JSON.stringify({
        updated_at_unix_ms: Date.now(),
        label: 'Not connected',
        state: 'idle',
        connected: false,
        connection_revision: 3,
        discovered_devices: [{ id: 'wifi:studio', name: 'Studio <iPad>', trusted: false }],
      }),
    );
  writeStatus();
  const receiver = setInterval(writeStatus, 1000);
  t.after(() => clearInterval(receiver));
  const run = session.settings([]);
  const page = await session.page().catch((error) => {
    throw new Error(`${error.message}; stderr: ${run.lines.join('\n')}`);
  });
  const connect = '#available button[data-action="pair"]';
  await until(() => page.evaluate((selector) => document.querySelector(selector) !== null, connect), 'the iPad under Available', 60000);
  assert.deepEqual(
    await page.evaluate(() => [
      document.querySelector('#available .row-label').textContent,
      document.getElementById('footer-status-label').textContent,
      document.querySelector('.sidebar-footer').title,
    ]),
    ['Studio <iPad>', 'Studio <iPad>', 'Studio <iPad> detected'],
  );
  await screenshot(page, 'connection-detected');
  const before = new Set(filesUnder(session.data).map(([path]) => path));
  await page.click(connect);
  const request = await until(
    () =>
      filesUnder(session.data).find(
        ([path, text]) => !before.has(path) && !path.endsWith('status.json') && text.includes('wifi:studio'),
      ),
    'the request for the receiver',
    20000,
  );
  assert.match(request[1], /"connection_revision":\s*3/);
});
