// The real tessaline-settings as a user starts it, in a private session: its own home, runtime and local data
// folders, the files the test writes there, and a playwright connection to its browser over CDP. A test fails
// when the console file holds anything at its end.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

import { askSocket, askWindowHost, delay, until } from '../host/harness.js';

export const binDir = process.env.TESSALINE_BIN_DIR;

// A process of ours with its standard error read line by line.
function launch(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const lines = [];
  createInterface({ input: child.stderr }).on('line', (line) => lines.push(line));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, lines, exited };
}

async function stop(run, limit = 15000) {
  const ended = await Promise.race([run.exited, delay(limit).then(() => null)]);
  if (!ended) {
    try {
      process.kill(-run.child.pid, 'SIGKILL');
    } catch {
      // gone meanwhile
    }
  }
  return ended;
}

// A session: the folders and files of one user. `settings(args)` starts tessaline-settings in it.
export function makeSession(t, { language = 'en_US.UTF-8', theme = 'light', extra = {} } = {}) {
  assert.ok(binDir, 'TESSALINE_BIN_DIR names the built programs');
  const root = mkdtempSync(join(tmpdir(), 'tessaline-program-'));
  const home = join(root, 'home');
  const runtime = join(root, 'run');
  const data = join(home, '.tessaline');
  mkdirSync(runtime, { mode: 0o700 });
  mkdirSync(data, { recursive: true, mode: 0o700 });
  const consoleFile = join(root, 'console.jsonl');
  const cdpFile = join(root, 'cdp');
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    USERPROFILE: home,
    LOCALAPPDATA: join(root, 'local'),
    XDG_RUNTIME_DIR: runtime,
    LANGUAGE: language,
    TESSALINE_THEME: theme,
    TESSALINE_DIALOG_SCRIPT: join(root, 'no-dialogs'),
    TESSALINE_DISPLAYS: join(root, 'displays.json'),
    TESSALINE_WEBVIEW_CDP_FILE: cdpFile,
    TESSALINE_WEBVIEW_CONSOLE: consoleFile,
    TESSALINE_NETWORK_INTERFACES: 'lo',
    TESSALINE_USBMUXD_ADDRESS: '127.0.0.1:9',
    TESSALINE_LOG: '',
    https_proxy: 'http://127.0.0.1:9',
    HTTPS_PROXY: 'http://127.0.0.1:9',
    ...extra,
  };
  const started = [];
  let browser = null;

  const session = {
    root,
    runtime,
    data,
    env,
    // Every tessaline-settings started in the session, in order.
    started,
    write: (name, text) => writeFileSync(join(data, name), text),
    settings: (args = [], more = {}) => {
      const run = launch(join(binDir, 'tessaline-settings'), args, { ...env, ...more });
      started.push(run);
      return run;
    },
    receiver: (args = []) => {
      const run = launch(join(binDir, 'tessaline-app'), args, env);
      started.push(run);
      return run;
    },
    stop,
    windowHost: (request) => askWindowHost(runtime, request),
    dump: async () => JSON.parse(await askWindowHost(runtime, 'dump')),
    // The window's state once its control socket answers, or null.
    peek: async () => {
      try {
        return JSON.parse(await askWindowHost(runtime, 'dump'));
      } catch {
        return null;
      }
    },
    tray: (request) => askSocket(join(runtime, 'tessaline', 'tray.sock'), request),
    consoleLines: () =>
      existsSync(consoleFile)
        ? readFileSync(consoleFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
        : [],
    // The program's page, once its browser is up.
    page: async () => {
      const endpoint = await until(() => existsSync(cdpFile) && readFileSync(cdpFile, 'utf8').trim(), 'the CDP file', 60000);
      browser = await chromium.connectOverCDP(endpoint);
      const context = browser.contexts()[0];
      session.context = context;
      return until(() => context.pages().find((page) => page.url().endsWith('/index.html')), 'the page', 30000);
    },
  };

  t.after(async () => {
    const left = session.consoleLines();
    await browser?.close().catch(() => {});
    // A window still open is closed as its user would, so its browser goes with it.
    if (started.some((run) => run.child.exitCode === null && run.child.signalCode === null)) {
      await askWindowHost(runtime, 'close').catch(() => {});
    }
    for (const run of started) await stop(run);
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    assert.deepEqual(left, [], 'the console file is empty at the end');
  });
  return session;
}


// Screenshots go beside the build's programs, for a person to look at.
const shots = join(binDir ?? '.', '..', 'page-screenshots', 'program');

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  const path = join(shots, `${name}.png`);
  await page.screenshot({ path });
  console.log(`screenshot ${path}`);
  return path;
}
