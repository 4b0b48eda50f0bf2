// The browser tests' harness: a private session, the scripted settings host with the browser control's test
// hooks, a playwright connection to its browser over CDP, the host's UI events as they are printed, and the
// window host's control socket. A test fails when the console file holds anything at its end, unless it takes
// the lines it expects out with `takeConsole`.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const binDir = process.env.TESSALINE_BIN_DIR;
export const windowClass = 'Brantmoor.Tessaline.Settings';

export const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `check()` gives something truthy, and gives it.
export async function until(check, what, limit = 10000) {
  const deadline = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await delay(25);
  }
}

export async function startHost(t, { program = 'settings-scripted-host-fixture', theme = 'light' } = {}) {
  assert.ok(binDir, 'TESSALINE_BIN_DIR names the built programs');
  const scratch = mkdtempSync(join(tmpdir(), 'tessaline-page-'));
  const runtime = join(scratch, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const consoleFile = join(scratch, 'console.jsonl');
  const cdpFile = join(scratch, 'cdp');
  const env = {
    PATH: process.env.PATH,
    HOME: join(scratch, 'home'),
    XDG_RUNTIME_DIR: runtime,
    LOCALAPPDATA: join(scratch, 'local'),
    TESSALINE_THEME: theme,
    TESSALINE_WEBVIEW_CDP_FILE: cdpFile,
    TESSALINE_WEBVIEW_CONSOLE: consoleFile,
    TESSALINE_LOG: 'info',
  };
  const child = spawn(join(binDir, program), [], { env, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  const events = [];
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  createInterface({ input: child.stdout }).on('line', (line) => events.push(JSON.parse(line)));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  let browser = null;
  const host = {
    scratch,
    child,
    events,
    stderr: () => stderr,
    exited,
    // The UI events printed so far that match.
    printed: (match) => events.filter(match),
    next: (match, what = 'a UI event', limit = 10000) => until(() => events.find(match), what, limit),
    post: (event, data) => child.stdin.write(`${JSON.stringify({ event, data })}\n`),
    // A posted event straight into the page's dispatcher, as the runtime delivers one, for envelopes the program
    // never writes.
    dispatch: (envelope) => host.page.evaluate((json) => globalThis.__tessalineWebviewDispatch(json), JSON.stringify(envelope)),
    windowHost: (request) => askWindowHost(runtime, request),
    dump: async () => JSON.parse(await askWindowHost(runtime, 'dump')),
    consoleLines: () =>
      existsSync(consoleFile)
        ? readFileSync(consoleFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
        : [],
    takeConsole: () => {
      const lines = host.consoleLines();
      rmSync(consoleFile, { force: true });
      return lines;
    },
  };

  t.after(async () => {
    const left = host.consoleLines();
    await browser?.close().catch(() => {});
    child.stdin.end();
    const ended = await Promise.race([exited, delay(15000).then(() => null)]);
    if (!ended) process.kill(-child.pid, 'SIGKILL');
    rmSync(scratch, { recursive: true, force: true });
    assert.deepEqual(left, [], 'the console file is empty at the end');
  });

  await host.next((event) => event.event === 'started', 'the host to start', 180000).catch((error) => {
    throw new Error(`${error.message}; stderr: ${stderr}`);
  });
  const endpoint = await until(() => existsSync(cdpFile) && readFileSync(cdpFile, 'utf8').trim(), 'the CDP file');
  browser = await chromium.connectOverCDP(endpoint);
  const context = browser.contexts()[0];
  host.context = context;
  host.page = await until(() => context.pages().find((page) => page.url().endsWith('/index.html')), 'the page');
  host.pageAddress = host.page.url();
  // A client attaching over CDP sets the page's media emulation back to the browser's default; the window host's
  // theme switch makes the program apply its own again, as it does whenever the theme changes.
  await host.windowHost(`theme ${theme}`);
  await until(
    () => host.page.evaluate((dark) => matchMedia('(prefers-color-scheme: dark)').matches === dark, theme === 'dark'),
    `the ${theme} scheme`,
  );
  await host.next((event) => event.event === 'pageMessage' && event.action === 'ready', 'ready');
  return host;
}

// One request line on a stream socket and its one-line answer.
export function askSocket(path, request) {
  return new Promise((resolve, reject) => {
    const socket = connect(path);
    let answer = '';
    socket.on('connect', () => socket.write(`${request}\n`));
    socket.on('data', (chunk) => {
      answer += chunk;
      const end = answer.indexOf('\n');
      if (end >= 0) {
        socket.end();
        resolve(answer.slice(0, end));
      }
    });
    socket.on('error', reject);
    socket.on('end', () => resolve(answer));
  });
}

// One request line on the window's control socket and its one-line answer.
export const askWindowHost = (runtime, request) => askSocket(join(runtime, 'tessaline', `${windowClass}.ctl`), request);
