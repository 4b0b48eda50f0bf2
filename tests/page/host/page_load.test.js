// The page loads from the program's asset server and talks to the program only through the browser host.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { test } from 'node:test';

import { startHost, until } from './harness.js';

test('the page comes from the page address with its three headers and reaches the program', async (t) => {
  const host = await startHost(t);
  assert.match(host.pageAddress, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/index\.html$/);

  const response = await host.page.reload();
  assert.equal(response.status(), 200);
  const headers = Object.fromEntries((await response.headersArray()).map(({ name, value }) => [name.toLowerCase(), value]));
  assert.equal(headers['content-type'], 'text/html; charset=utf-8');
  assert.equal(headers['cache-control'], 'no-store');
  assert.equal(headers['x-content-type-options'], 'nosniff');

  // The reloaded page said it was ready again, through the pipes, although its CSP lets it connect nowhere.
  await until(() => host.printed((e) => e.event === 'pageMessage' && e.action === 'ready').length === 2, 'a second ready');
  const csp = await host.page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]').content);
  assert.doesNotMatch(csp, /connect-src/);
});

test('a fetch of the page origin is refused by the CSP, and that is the one line in the console file', async (t) => {
  const host = await startHost(t);
  const outcome = await host.page.evaluate(() =>
    fetch('./index.html').then(
      () => 'fetched',
      (error) => error.name,
    ),
  );
  assert.equal(outcome, 'TypeError');
  const lines = await until(() => {
    const now = host.consoleLines();
    return now.length > 0 && now;
  }, 'the violation');
  const found = host.takeConsole();
  assert.equal(found.length, 1, JSON.stringify(lines));
  assert.equal(found[0].kind, 'securitypolicyviolation');
  assert.equal(found[0].effectiveDirective, 'connect-src');
});

test('the run secret is on no command line and in no log', async (t) => {
  const host = await startHost(t);
  const secret = host.pageAddress.split('/')[3];
  const commandLines = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let line;
    try {
      line = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (line.includes(host.scratch) || line.includes('webview-host') || line.includes('chromium')) commandLines.push(line);
  }
  assert.ok(commandLines.some((line) => line.includes('chromium')), 'the browser was found');
  for (const line of commandLines) assert.ok(!line.includes(secret), `a command line holds the secret: ${line}`);
  assert.ok(!host.stderr().includes(secret), 'the settings log holds the secret');
  assert.ok(!JSON.stringify(host.events).includes(secret), 'the printed events hold the secret');
});
