// The Pencil pane in the real page under the scripted host: the frame started with a snapshot of the real
// builder, the pane shown, and small readers of what the pane shows and sends.
import { startHost, until } from '../host/harness.js';
import { snapshot, startFrame } from '../frame/snapshot.js';

export { snapshot, until };

// Until the frame builds the Pencil pane's gestures section itself, the test lays out the same section (its
// selects with the frame's `data-setting`) and hooks the pane module into the frame as the frame does.
async function hookPane(host) {
  await host.page.evaluate(async () => {
    const app = await import(new URL('app.js', location.href).href);
    const pencil = await import(new URL('pencil.js', location.href).href);
    const select = (key, label) =>
      `<div class="row" id="${key}Row"><div class="row-text"><label class="row-label" for="${key}">${label}</label></div>` +
      `<div class="row-actions"><select id="${key}" data-setting aria-label="${label}"></select></div></div>`;
    app.registerPane('pencil', {
      build: (state) => {
        document.getElementById('pencil').innerHTML =
          '<section class="settings-section" id="gestures"><div class="section-head"><h2 class="section-title">Gestures</h2></div>' +
          `<div class="card">${select('squeeze', 'Squeeze')}${select('doubleTap', 'Double-Tap')}</div>` +
          '<div class="section-footer">Used when the active app or web page doesn’t match an enabled scenario below.</div></section>';
        pencil.initPencil(state);
      },
      render: (state) => {
        window.pencilSnapshots = (window.pencilSnapshots ?? 0) + 1;
        pencil.renderPencil(state.settings);
      },
      event: pencil.pencilEvent,
      pause: () => pencil.pencilEvent('pauseForPairing'),
      resume: () => pencil.pencilEvent('resumeAfterPairing'),
      scenarios: pencil.pencilSearchEntries,
    });
  });
}

export async function startPencil(t, { first = snapshot(), theme = 'light', size } = {}) {
  const host = await startFrame(startHost, until, t, {
    theme,
    first,
    before: async (h) => {
      if (size) await h.windowHost(`resize ${size[0]} ${size[1]}`);
      await hookPane(h);
    },
  });
  await host.page.click('.nav-tab[data-pane="pencil"]');
  await until(() => host.page.evaluate(() => !document.getElementById('pencil').hidden), 'the Pencil pane');
  return host;
}

// What the page sent, by action.
export const sent = (host, action) =>
  host.printed((e) => e.event === 'pageMessage' && e.action === action).map((e) => e.payload ?? {});
export const nextSent = (host, action, count, what = action) =>
  until(() => sent(host, action).length >= count && sent(host, action)[count - 1], `${what} (message ${count})`);

// How many snapshots the pane has been handed.
export const snapshotsSeen = (host) => host.page.evaluate(() => window.pencilSnapshots ?? 0);
export const rowNames = (host) =>
  host.page.evaluate(() => [...document.querySelectorAll('#scenario-list .scenario-row .scenario-name')].map((n) => n.textContent));
export const editorOpen = (host) => host.page.evaluate(() => document.getElementById('pencil-editor').open);
export const dialogFlags = (host) => sent(host, 'pencilDialog').map((payload) => payload.open);

// A later snapshot: the first one with the setting (or anything else) changed.
export function laterSnapshot(base, change) {
  const next = structuredClone(base);
  change(next);
  return next;
}

// The page's timers on the test's clock: a `setTimeout` callback runs only when the test moves the clock on.
export const installPageClock = (host) =>
  host.page.evaluate(() => {
    const clock = { now: 0, next: 1, timers: new Map() };
    window.testClock = clock;
    window.setTimeout = (callback, ms = 0) => {
      const id = clock.next++;
      clock.timers.set(id, { at: clock.now + ms, callback });
      return id;
    };
    window.clearTimeout = (id) => clock.timers.delete(id);
  });
export const runPageClock = (host, ms) =>
  host.page.evaluate((step) => {
    const clock = window.testClock;
    const end = clock.now + step;
    for (;;) {
      const due = [...clock.timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      clock.timers.delete(due[0]);
      clock.now = due[1].at;
      due[1].callback();
    }
    clock.now = end;
  }, ms);
