// Screenshots of the panes for a person to look at: the Connection pane in its usual states, the Touch and General
// panes, light and dark, English and Japanese, at the usual and the small window size. Each is checked for
// sideways scrolling first.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { screenshot, snapshot, startFrame, untilAtRest } from './snapshot.js';

const sizes = [
  [780, 560],
  [700, 490],
];

function inLanguage(state, language) {
  state.preferredLanguages = language === 'ja' ? ['ja-JP'] : ['en-US'];
  return state;
}

const shots = [
  ['no-ipad', 'english', 'connection'],
  ['detected', 'detected', 'connection'],
  ['pairing', 'pairing', 'connection'],
  ['connected', 'connected_bluetooth', 'connection'],
  ['issue', 'issue_bluetooth_off', 'connection'],
  ['cable-waiting', 'cable_waiting', 'connection'],
  ['devices', 'devices', 'connection'],
  ['touch', 'english', 'touch'],
  ['general', 'english', 'general'],
  ['pencil', 'english', 'pencil'],
];

for (const theme of ['light', 'dark']) {
  for (const language of ['en', 'ja']) {
    test(`the panes in ${theme}, ${language}`, async (t) => {
      const host = await startFrame(startHost, until, t, {
        theme,
        first: inLanguage(snapshot(), language),
        after: (h) =>
          h.page.evaluate(async () => {
            const app = await import('./app.js');
            app.registerPane('test-counter', { render: () => (window.renders = (window.renders ?? 0) + 1) });
          }),
      });
      await host.page.clock.install({ time: 1767225600000 });
      for (const [width, height] of sizes) {
        await host.windowHost(`resize ${width} ${height}`);
        await until(() => host.page.evaluate((w) => innerWidth === w, width), `the window at ${width}`);
        for (const [name, state, pane] of shots) {
          const shown = inLanguage(snapshot(state), language);
          if (shown.connection.pairing) shown.connection.pairing.expires = 1767225600000 + 61200;
          const before = await host.page.evaluate(() => window.renders ?? 0);
          host.post('stateSnapshot', shown);
          await until(() => host.page.evaluate((count) => (window.renders ?? 0) > count, before), `${name} rendered`);
          await host.page.click(`.nav-tab[data-pane="${pane}"]`);
          await until(() => host.page.evaluate((id) => !document.getElementById(id).hidden, pane), pane);
          await untilAtRest(host, until);
          const sideways = await host.page.evaluate(() => {
            const scroll = document.getElementById('pane-scroll');
            return scroll.scrollWidth > scroll.clientWidth;
          });
          assert.equal(sideways, false, `${name} scrolls sideways`);
          await screenshot(host, `pane-${name}-${theme}-${language}-${width}x${height}`);
        }
        // The Wi-Fi guide over the Connection pane, and the support details opened.
        await host.page.click('.nav-tab[data-pane="connection"]');
        await host.page.click('#wifi-help');
        await until(() => host.page.evaluate(() => document.getElementById('wifi-guide')?.open), 'the Wi-Fi guide');
        await screenshot(host, `pane-wifi-guide-${theme}-${language}-${width}x${height}`);
        await host.page.keyboard.press('Escape');
        await until(() => host.page.evaluate(() => document.getElementById('wifi-guide') === null), 'the guide to close');
      }
    });
  }
}
