// What the mapping editor's browser tests share: the Pencil pane opened on a snapshot from the real builder, the
// diagram's geometry as drawn, the page's timers on the test's clock, and the crops the page sent.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { startHost, until } from '../host/harness.js';
import { snapshot, startFrame } from '../frame/snapshot.js';

export { snapshot, until };

// Starts the page on `first` and shows the Pencil pane with its diagram laid out (or the relative preview).
export async function startPencil(t, { first = snapshot(), theme = 'light', size } = {}) {
  const host = await startFrame(startHost, until, t, { theme, first });
  if (size) await host.windowHost(`resize ${size[0]} ${size[1]}`);
  await host.page.click('.nav-tab[data-pane="pencil"]');
  await until(() => host.page.evaluate(() => !document.getElementById('pencil').hidden), 'the Pencil pane');
  const relative = first.settings.pencilMappingMode === 'relative';
  await until(
    () =>
      host.page.evaluate((relativeMode) => {
        if (relativeMode) return document.querySelector('#relative-preview .relative-display .panel')?.style.width;
        return document.querySelector('.diagram .crop[data-region="displayRegion"]')?.style.width;
      }, relative),
    'the mapping drawn',
  );
  return host;
}

// Boxes in page pixels of what the diagram shows.
export const boxes = (host) =>
  host.page.evaluate(() => {
    const box = (element) => {
      if (!element) return null;
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const q = (selector) => document.querySelector(selector);
    return {
      diagram: box(q('.diagram')),
      tablet: box(q('.diagram .stage.tablet')),
      tabletPanel: box(q('.diagram .stage.tablet .panel')),
      iPadCrop: box(q('.crop[data-region="iPadRegion"]')),
      monitor: box(q('.diagram .stage.monitor')),
      monitorPanel: box(q('.diagram .stage.monitor .panel')),
      displayCrop: box(q('.crop[data-region="displayRegion"]')),
      handle: box(q('.crop[data-region="displayRegion"] [data-handle="bottomRight"]')),
      connectors: box(q('canvas.connectors')),
    };
  });

// A snapshot the page has taken: the test marks it with a tablet model of its own and waits for the label.
export async function sendSnapshot(host, state, mark) {
  const marked = { ...state, tabletModel: mark };
  host.post('stateSnapshot', marked);
  await until(
    () => host.page.evaluate((m) => document.querySelector('.tablet-name')?.textContent === m, mark),
    `the snapshot ${mark}`,
  );
}

export { installPageClock, pendingTimers, runPageClock } from '../host/page_clock.js';

export const crops = (host) =>
  host.printed((e) => e.event === 'pageMessage' && e.action === 'crop').map((e) => e.payload);

// A message of the test's own through the page's bridge: once the host has printed it, every message the page
// sent before it has been printed too.
export async function settle(host, name) {
  await host.page.evaluate((mark) => globalThis.chrome.webview.postMessage({ version: 1, action: mark, payload: {} }), name);
  await host.next((e) => e.event === 'pageMessage' && e.action === name, `the mark ${name}`);
}

const shots = join(process.env.TESSALINE_BIN_DIR ?? '.', '..', 'page-screenshots', 'mapping');

export async function screenshot(host, name, clip) {
  mkdirSync(shots, { recursive: true });
  const path = join(shots, `${name}.png`);
  await host.page.screenshot({ path, ...(clip ? { clip } : {}) });
  console.log(`screenshot ${path}`);
  return path;
}
