// The real receiver and the real settings program in one session, with the simulated iPad on the simulated
// Bluetooth radio: the user picks the iPad under Available, compares the code the iPad shows, confirms it, and
// later forgets the pairing, all by clicking the page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';

import { delay, until } from '../host/harness.js';
import { binDir, makeSession, screenshot } from './program.js';

// The iPad's Hello and one Pencil stroke, in the layouts of docs/protocol.md.
function hello() {
  const bytes = Buffer.alloc(16);
  bytes.write('TSLN', 0, 'ascii');
  bytes.writeUInt16LE(3, 4); // version
  bytes[6] = 0; // the iPad's side
  bytes.writeUInt16LE(2732, 8);
  bytes.writeUInt16LE(2048, 10);
  bytes[12] = 2; // second-generation Pencil
  bytes[13] = 0x08;
  return bytes.toString('hex');
}

function penRecord(type, x, y, tick) {
  const record = Buffer.alloc(24);
  record[0] = 0xe1;
  record[1] = type;
  record[2] = 0x01; // the Pencil
  record.writeFloatLE(x, 4);
  record.writeFloatLE(y, 8);
  record.writeUInt32LE(tick, 20);
  return record;
}

const tipDown = 1;
const move = 0;
const tipUp = 2;
const stroke = () =>
  Buffer.concat([penRecord(tipDown, 0.5, 0.5, 1), penRecord(move, 0.75, 0.25, 2), penRecord(tipUp, 0.75, 0.25, 3)]).toString('hex');

// The simulated iPad: its stdout lines as they come, and its stdin kept open for as long as the test runs.
function startIpad(t, socket) {
  const id = Buffer.from([0x5e, 0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]).toString('base64');
  const child = spawn(join(binDir, 'ipad-sim'), ['--ble', '--listen', `unix:${socket}`, '--device-id', id], {
    stdio: ['pipe', 'pipe', 'pipe'],
    detached: true,
  });
  const lines = [];
  let stderr = '';
  createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  t.after(async () => {
    child.stdin.end();
    const ended = await Promise.race([exited, delay(10000).then(() => null)]);
    if (ended === null) process.kill(-child.pid, 'SIGKILL');
  });
  const line = (prefix, what, limit = 30000) => until(() => lines.find((seen) => seen.startsWith(prefix)), what, limit);
  return {
    lines,
    stderr: () => stderr,
    line,
    // One command line, carried out once the iPad answers it.
    command: async (text) => {
      child.stdin.write(`${text}\n`);
      const answer = await until(() => lines.find((seen) => seen === `ok ${text}` || seen.startsWith('error ')), `the answer to ${text.slice(0, 20)}`);
      assert.equal(answer, `ok ${text}`);
    },
  };
}

const forgetRequested = (text) => {
  try {
    return JSON.parse(text).forget_result ?? null;
  } catch {
    return null; // caught mid-write
  }
};

test('pairing an iPad by its code and forgetting it again, by clicking the page', async (t) => {
  const session = makeSession(t, { extra: { COMPUTERNAME: 'STUDIO-PC' } });
  const socket = join(session.root, 'radio.sock');
  const ipad = startIpad(t, socket);
  await ipad.line('listening', 'the simulated iPad to listen');
  // One display for the strokes to land on.
  writeFileSync(
    session.env.TESSALINE_DISPLAYS,
    JSON.stringify({
      display_config: [],
      monitors: [{ info: { rect: { left: 0, top: 0, right: 1920, bottom: 1080 }, flags: 1, device: '\\\\.\\DISPLAY1' }, devices: [], dpi: { x: 96, y: 96 } }],
    }),
  );
  session.env.TESSALINE_BLE_SIM = socket;
  session.env.TESSALINE_INJECT_LOG = join(session.root, 'inject.jsonl');
  const receiver = session.receiver(['--settings-already-open']);
  const status = join(session.data, 'status.json');
  await until(() => existsSync(status), 'the receiver status', 60000).catch((error) => {
    throw new Error(`${error.message}; receiver: ${receiver.lines.join('\n')}`);
  });
  const settings = session.settings([]);
  const page = await session.page().catch((error) => {
    throw new Error(`${error.message}; settings: ${settings.lines.join('\n')}`);
  });

  // The iPad shows under Available; Connect sends `pair` and the card shows the code the iPad shows.
  const connect = '#available button[data-action="pair"]';
  await until(() => page.evaluate((selector) => document.querySelector(selector) !== null, connect), 'the iPad under Available', 60000);
  await page.click(connect);
  const code = (await ipad.line('pairing-code ', 'the code on the iPad')).slice('pairing-code '.length);
  await until(
    () => page.evaluate(() => [...document.querySelectorAll('.pair-digit')].map((digit) => digit.textContent).join('')),
    'the pairing card',
    30000,
  ).then(async () => {
    await until(
      async () => (await page.evaluate(() => [...document.querySelectorAll('.pair-digit')].map((d) => d.textContent).join(''))) === code,
      `the code ${code} on the card`,
      30000,
    );
  });
  assert.match(await page.textContent('#pair-countdown'), /^\d:\d\d$/);
  await screenshot(page, 'pairing-code');

  // Codes Match: the iPad is paired, its sealed Hello connects it and its stroke is injected.
  await page.click('#pairActions button[data-action="confirm"]');
  await ipad.line('paired new', 'the iPad to be paired');
  await ipad.command(`secure event 1 ${hello()}`);
  await ipad.command(`secure event 2 ${stroke()}`);
  const injected = () =>
    readFileSync(session.env.TESSALINE_INJECT_LOG, 'utf8')
      .split('\n')
      .filter((line) => {
        try {
          return JSON.parse(line).kind === 'pen';
        } catch {
          return false;
        }
      }).length;
  await until(() => existsSync(session.env.TESSALINE_INJECT_LOG) && injected() >= 3, 'the stroke in the injection log', 30000);
  await until(
    () => page.evaluate(() => document.querySelector('.sidebar-footer').title.endsWith(' connected')),
    'the footer to say connected',
    30000,
  );
  const connected = await page.evaluate(() => [
    document.getElementById('footer-status-label').textContent,
    document.querySelector('.sidebar-footer').title,
    document.querySelector('#status-detail .transport-text').textContent,
  ]);
  assert.equal(connected[1], `${connected[0]} connected`);
  assert.equal(connected[2], 'Bluetooth');
  await screenshot(page, 'connected-bluetooth');

  // The link ends: the receiver says so, and the iPad is listed under Paired.
  await ipad.command('drop');
  await until(() => {
    try {
      return JSON.parse(readFileSync(status, 'utf8')).connected === false;
    } catch {
      return false;
    }
  }, 'the receiver to report the link gone', 30000);

  // Once the pairing is over the iPad is listed under Paired, and Forget, confirmed, asks the receiver to forget
  // it: its answer echoes the request, and the iPad leaves the list.
  const forget = '#paired button[data-action="forget"]';
  await until(() => page.evaluate((selector) => document.querySelector(selector) !== null, forget), 'the iPad under Paired', 60000);
  await page.click(forget);
  await page.click('dialog.confirm-dialog button.warning');
  const answer = await until(() => forgetRequested(readFileSync(status, 'utf8')), 'the receiver to answer the forget', 30000);
  assert.ok(answer.request !== undefined, JSON.stringify(answer));
  assert.equal(answer.error ?? null, null, JSON.stringify(answer));
  await until(() => page.evaluate(() => document.querySelector('#paired .device-row') === null), 'the iPad to leave Paired', 30000);
});
