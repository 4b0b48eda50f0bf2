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
// A notice reaches the host's printout some time after the page has opened or closed the editor: wait for `count`
// of them before reading the flags.
export const dialogFlagsOnceSent = async (host, count) => {
  await nextSent(host, 'pencilDialog', count, 'the editor dialog notices');
  return dialogFlags(host);
};

// A later snapshot: the first one with the setting (or anything else) changed.
export function laterSnapshot(base, change) {
  const next = structuredClone(base);
  change(next);
  return next;
}

export { installPageClock, runPageClock } from '../host/page_clock.js';
