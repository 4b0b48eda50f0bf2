// The mapping editor as a user meets it: the receiver with a cabled iPad and one display, the settings window on
// the Pencil pane, the display region dragged with the mouse into the configuration, the iPad's next stroke
// landing in the new region, and relative mapping, where nothing can be dragged.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';

import { until } from '../host/harness.js';
import { binDir, makeSession, screenshot } from './program.js';

// A simulator of ours that prints where it listens on its first line, and answers on the next ones.
function simulator(t, program, args) {
  const child = spawn(join(binDir, program), args, {
    env: { PATH: process.env.PATH, TESSALINE_NETWORK_INTERFACES: 'lo' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const lines = [];
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  t.after(() => {
    child.stdin.end();
    child.kill();
  });
  return {
    child,
    lines,
    stderr: () => stderr,
    say: (line) => child.stdin.write(`${line}\n`),
    address: async () =>
      (await until(() => lines.find((line) => line.startsWith('listening ')), `${program} to listen`)).slice('listening '.length),
  };
}

// The iPad on the cable: its device information, then, when the test says so, a stroke from the centre.
async function cabledIpad(t, session) {
  const script = join(session.root, 'ipad-script.jsonl');
  const at = (type, tick) => ({ type, x: 0.5, y: 0.5, force: 0.4, altitude: 0.875, azimuth: 0.5, tick });
  writeFileSync(
    script,
    [
      { op: 'deviceInfo' },
      { op: 'awaitLine', timeoutMs: 120000 },
      { op: 'events', events: [at('HoverEnter', 1), at('TipDown', 2), at('Move', 3), at('TipUp', 4), at('HoverExit', 5)] },
    ]
      .map((step) => JSON.stringify(step))
      .join('\n'),
  );
  const ipad = simulator(t, 'ipad-sim', ['--usb', '--script', script, '--record', join(session.root, 'ipad.jsonl')]);
  const ipadAddress = await ipad.address();
  const mux = simulator(t, 'usbmux-sim', []);
  const muxAddress = await mux.address();
  mux.say(`plug 1 MAPPING-IPAD-SERIAL peer=${ipadAddress}`);
  await until(() => mux.lines.includes('ok'), 'the iPad plugged in');
  return { ipad, muxAddress };
}

// The configuration as a TOML reader sees it.
const readConfig = (path) =>
  JSON.parse(
    execFileSync('python3', ['-c', 'import json,sys,tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', path], {
      encoding: 'utf8',
    }),
  );

const readRecord = (path) =>
  existsSync(path)
    ? readFileSync(path, 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => {
          try {
            return JSON.parse(line);
          } catch {
            return null;
          }
        })
        .filter(Boolean)
    : [];

const pointerFlagDown = 0x00010000; // the injection log's flags are the system's pointer flags

const penFrames = (log) => readRecord(log).filter((entry) => entry.kind === 'pen');

test('a region dragged on the page is stored, and the next stroke lands in it', async (t) => {
  for (const program of ['ipad-sim', 'usbmux-sim']) assert.ok(existsSync(join(binDir, program)), `${program} is built`);
  const probe = makeSession(t);
  const cable = await cabledIpad(t, probe);
  const injectLog = join(probe.root, 'inject.jsonl');
  // The cable's address is known only now; the session's programs take it from their environment.
  Object.assign(probe.env, { TESSALINE_USBMUXD_ADDRESS: cable.muxAddress, TESSALINE_INJECT_LOG: injectLog });
  writeFileSync(
    probe.env.TESSALINE_DISPLAYS,
    JSON.stringify({
      monitors: [{ info: { rect: { left: 0, top: 0, right: 1920, bottom: 1080 }, flags: 1, device: '\\\\.\\DISPLAY1' }, dpi: { x: 96, y: 96 } }],
    }),
  );
  const configPath = join(probe.data, 'config.toml');
  const receiver = probe.receiver(['--settings-already-open']);
  await until(() => existsSync(join(probe.data, 'status.json')), 'the receiver to publish its status', 60000).catch((error) => {
    throw new Error(`${error.message}; receiver: ${receiver.lines.join('\n')}`);
  });

  const window = probe.settings(['--pencil']);
  const page = await probe.page().catch((error) => {
    throw new Error(`${error.message}; settings: ${window.lines.join('\n')}`);
  });
  await until(
    () => page.evaluate(() => document.querySelector('.crop[data-region="displayRegion"]')?.style.width === '100%'),
    'the display region drawn',
    60000,
  );
  await until(() => page.evaluate(() => !document.getElementById('pencil').hidden), 'the Pencil pane');
  await screenshot(page, 'mapping-before-drag');

  // The handle's centre to three quarters of the panel, with the mouse in the window's own pixels.
  const geometry = () =>
    page.evaluate(() => {
      const box = (selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      };
      return {
        panel: box('.diagram .stage.monitor .panel'),
        handle: box('.crop[data-region="displayRegion"] [data-handle="bottomRight"]'),
        crop: box('.crop[data-region="displayRegion"]'),
      };
    });
  const { panel, handle } = await geometry();
  const grab = [handle.left + handle.width / 2, handle.top + handle.height / 2];
  const corner = [panel.left + panel.width, panel.top + panel.height];
  const offset = [grab[0] - corner[0], grab[1] - corner[1]];
  await page.mouse.move(...grab);
  await page.mouse.down();
  await page.mouse.move(panel.left + 0.75 * panel.width + offset[0], panel.top + 0.75 * panel.height + offset[1], { steps: 12 });
  await page.mouse.up();

  const profileOf = (config) => Object.values(config.display_profiles ?? {})[0];
  const stored = await until(
    () => {
      if (!existsSync(configPath)) return null;
      const profile = profileOf(readConfig(configPath));
      const region = profile?.display_region;
      return region && Math.abs(region.width - 0.75) < 0.01 && Math.abs(region.height - 0.75) < 0.01 ? profile : null;
    },
    'the dragged region in config.toml',
    30000,
  ).catch((error) => {
    throw new Error(`${error.message}; config: ${existsSync(configPath) ? readFileSync(configPath, 'utf8') : 'none'}`);
  });
  for (const key of ['x', 'y']) assert.ok(Math.abs(stored.display_region[key]) < 1e-9, `region ${key}`);
  assert.equal(stored.mode, 'custom', JSON.stringify(stored));
  assert.equal(stored.lock_aspect, false, JSON.stringify(stored));
  // The page draws what the next snapshot says.
  await until(async () => {
    const { panel: p, crop } = await geometry();
    return Math.abs(crop.width - 0.75 * p.width) < 1 && Math.abs(crop.height - 0.75 * p.height) < 1;
  }, 'the stored region drawn');
  await screenshot(page, 'mapping-after-drag');

  // Once the receiver has told the iPad its new active area, the iPad's next stroke from the centre of its
  // surface lands at the centre of the new region.
  await until(
    () =>
      readRecord(join(probe.root, 'ipad.jsonl')).some((entry) => {
        const area = entry.dir === 'in' && entry.kind === 'ActiveArea' ? entry.json?.displayRegion : null;
        return area && Math.abs(area.width - 0.75) < 1e-6 && Math.abs(area.height - 0.75) < 1e-6;
      }),
    'the receiver to apply the region',
    30000,
  );
  cable.ipad.say('go');
  const down = await until(
    () => penFrames(injectLog).find((frame) => (frame.flags & pointerFlagDown) !== 0),
    'the stroke in the injection log',
    30000,
  ).catch((error) => {
    throw new Error(`${error.message}; log: ${existsSync(injectLog) ? readFileSync(injectLog, 'utf8') : 'none'}`);
  });
  assert.ok(Math.abs(down.x - 720) <= 1 && Math.abs(down.y - 405) <= 1, JSON.stringify(down));

  // Relative mapping: every display is shown, the regions are hidden, and where the handle was nothing drags.
  const wasAt = await geometry();
  await page.click('button[data-choice="pencilMappingMode"][value="relative"]');
  await until(
    () => page.evaluate(() => document.querySelectorAll('#relative-preview .relative-display').length === 1),
    'the relative preview',
  );
  const afterSwitch = readConfig(configPath);
  assert.equal(afterSwitch.pencil_mapping, 'Relative', 'the mode was stored');
  const handles = await page.evaluate(() =>
    [...document.querySelectorAll('.diagram .handle')].filter((handle) => handle.getClientRects().length > 0).length,
  );
  assert.equal(handles, 0, 'no handle is shown');
  const grabbed = [wasAt.handle.left + wasAt.handle.width / 2, wasAt.handle.top + wasAt.handle.height / 2];
  await page.mouse.move(...grabbed);
  await page.mouse.down();
  await page.mouse.move(grabbed[0] + 60, grabbed[1] + 40, { steps: 6 });
  await page.mouse.up();
  // An edit after the attempt: once it is stored, a crop the page had sent before it would have been applied.
  await page.focus('#relativeSpeed');
  await page.keyboard.press('ArrowRight');
  const later = await until(() => {
    const config = readConfig(configPath);
    return Math.abs((config.pencil_relative_pointer_speed ?? 1) - 1.1) < 1e-9 ? config : null;
  }, 'the later edit stored');
  assert.deepEqual(later.display_profiles, afterSwitch.display_profiles, 'no region changed');
  await screenshot(page, 'mapping-relative');
});
