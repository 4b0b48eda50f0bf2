// The Pencil pane in the real page under the scripted host: the frame started with a snapshot of the real
// builder, the pane shown, and small readers of what the pane shows and sends.
import { startHost, until } from '../host/harness.js';
import { snapshot, startFrame } from '../frame/snapshot.js';

export { snapshot, until };

export async function startPencil(t, { first = snapshot(), theme = 'light', size } = {}) {
  const host = await startFrame(startHost, until, t, {
    theme,
    first,
    before: async (h) => {
      if (size) await h.windowHost(`resize ${size[0]} ${size[1]}`);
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
