import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

// State snapshots as the settings program sends them: its own backend start and snapshot builder over the case
// folders in tests/page/snapshots (config.toml, status.json and what the system tells), printed by page-snapshots.
const cases = join(process.env.TESSALINE_SOURCE_DIR ?? '.', 'tests', 'page', 'snapshots');
let printed = null;

function printSnapshots() {
  const folders = readdirSync(cases, { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => join(cases, entry.name));
  const output = execFileSync(join(process.env.TESSALINE_BIN_DIR ?? '.', 'page-snapshots'), folders, {
    encoding: 'utf8',
    env: { ...process.env, LANGUAGE: 'en_US.UTF-8' },
  });
  return new Map(
    output
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line))
      .map(({ name, snapshot: state }) => [name, state]),
  );
}

// The snapshot of one case, a fresh copy each time.
export function snapshot(name = 'english') {
  printed ??= printSnapshots();
  const state = printed.get(name);
  if (!state) throw new Error(`no snapshot case ${name}`);
  return structuredClone(state);
}

// Starts the real page's host and hands it its first snapshot; gives the host once the frame has started.
// `before` runs before the first snapshot, `after` once the panes have been built from it (markup a test lays
// into a pane then stays).
export async function startFrame(startHost, until, t, { theme = 'light', first = snapshot(), before, after } = {}) {
  const host = await startHost(t, { program: 'settings-scripted-host', theme });
  if (before) await before(host);
  host.post('stateSnapshot', first);
  await until(
    () => host.page.evaluate(() => !document.getElementById('win-caption-controls').hidden),
    'the navigation to start',
  );
  if (after) await after(host);
  return host;
}

// Until the morph, the pill's slide and every other animation that ends have ended (a breathing dot never does).
export const untilAtRest = (host, until, what = 'the page at rest') =>
  until(
    () =>
      host.page.evaluate(() =>
        document.getAnimations().every((animation) => animation.effect?.getComputedTiming().endTime === Infinity),
      ),
    what,
  );

// Screenshots go beside the build's programs, for a person to look at.
const shots = join(process.env.TESSALINE_BIN_DIR ?? '.', '..', 'page-screenshots', 'frame');

export async function screenshot(host, name) {
  mkdirSync(shots, { recursive: true });
  const path = join(shots, `${name}.png`);
  await host.page.screenshot({ path });
  console.log(`screenshot ${path}`);
  return path;
}

