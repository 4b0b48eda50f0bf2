// The absolute drawing: the iPad and the chosen display with their regions, the names below, the connectors, a
// tiny display kept editable, the wallpaper, and screenshots for a person to look at.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { boxes, screenshot, sendSnapshot, snapshot, startPencil, until } from './pane.js';

const near = (actual, expected, what, within = 0.75) =>
  assert.ok(Math.abs(actual - expected) <= within, `${what}: ${actual} is not ${expected}`);

function assertCropAt(crop, panel, region, what) {
  near(crop.left - panel.left, region.x * panel.width, `${what} left`);
  near(crop.top - panel.top, region.y * panel.height, `${what} top`);
  near(crop.width, region.width * panel.width, `${what} width`);
  near(crop.height, region.height * panel.height, `${what} height`);
}

const labels = (host) =>
  host.page.evaluate(() => [
    document.querySelector('.tablet-name').textContent,
    document.querySelector('.screen-name').textContent,
    document.querySelector('.diagram').style.getPropertyValue('--tablet-aspect'),
  ]);

test('each region is drawn on its panel, the iPad follows its aspect and is named by its model', async (t) => {
  const first = snapshot('english');
  const host = await startPencil(t, { first });
  let drawn = await boxes(host);
  assertCropAt(drawn.iPadCrop, drawn.tabletPanel, first.settings.iPadRegion, 'full iPad region');
  assertCropAt(drawn.displayCrop, drawn.monitorPanel, first.settings.displayRegion, 'full display region');
  near(drawn.monitorPanel.width / drawn.monitorPanel.height, 1920 / 1080, 'the panel has the display shape', 0.02);
  near(drawn.tablet.width / drawn.tablet.height, 4 / 3, 'the iPad is 4/3', 0.02);
  assert.deepEqual(await labels(host), ['iPad', 'Display 1', String(4 / 3)]);
  await screenshot(host, 'absolute-landscape');

  const custom = structuredClone(first);
  custom.settings.areaMode = 'custom';
  custom.settings.iPadRegion = { x: 0.1, y: 0.2, width: 0.6, height: 0.5 };
  custom.settings.displayRegion = { x: 0.25, y: 0.05, width: 0.5, height: 0.7 };
  custom.aspect = 1.5;
  await sendSnapshot(host, custom, 'iPad Pro 13-inch');
  drawn = await boxes(host);
  assertCropAt(drawn.iPadCrop, drawn.tabletPanel, custom.settings.iPadRegion, 'custom iPad region');
  assertCropAt(drawn.displayCrop, drawn.monitorPanel, custom.settings.displayRegion, 'custom display region');
  near(drawn.tablet.width / drawn.tablet.height, 1.5, 'the iPad follows the aspect', 0.02);
  assert.deepEqual(await labels(host), ['iPad Pro 13-inch', 'Display 1', '1.5']);
  await screenshot(host, 'absolute-custom-region');

  // Without an aspect, or with 0, the drawing falls back to 4/3; without a model the connected iPad's is shown.
  for (const [what, change, label] of [
    ['no aspect, connected', (s) => (delete s.aspect, (s.connection = { ...s.connection, connected: true, model: 'iPad Air' })), 'iPad Air'],
    ['aspect 0, not connected', (s) => ((s.aspect = 0), (s.connection = { ...s.connection, connected: false, model: 'iPad Air' })), 'iPad'],
  ]) {
    const next = structuredClone(first);
    change(next);
    next.tabletModel = 'mark';
    await sendSnapshot(host, next, 'mark');
    delete next.tabletModel;
    host.post('stateSnapshot', next);
    await until(async () => (await labels(host))[0] === label, `${what}: the label ${label}`);
    assert.deepEqual(await labels(host), [label, 'Display 1', String(4 / 3)], what);
    drawn = await boxes(host);
    near(drawn.tablet.width / drawn.tablet.height, 4 / 3, `${what}: the iPad is 4/3`, 0.02);
  }
});

test('the connectors run dashed in the region colour from the iPad region to the display region', async (t) => {
  const first = snapshot('english');
  first.settings.iPadRegion = { x: 0.2, y: 0.1, width: 0.5, height: 0.6 };
  first.settings.displayRegion = { x: 0.3, y: 0.3, width: 0.4, height: 0.4 };
  const host = await startPencil(t, { first });
  const drawn = await boxes(host);
  await screenshot(host, 'connectors', {
    x: drawn.diagram.left,
    y: drawn.diagram.top,
    width: drawn.diagram.width,
    height: drawn.diagram.height,
  });
  // The canvas's own pixels along each line: the region colour at 0.58 opacity near both ends, with gaps.
  const lines = await host.page.evaluate(() => {
    const canvas = document.querySelector('canvas.connectors');
    const ratio = canvas.width / canvas.clientWidth;
    const box = canvas.getBoundingClientRect();
    const a = document.querySelector('.crop[data-region="iPadRegion"]').getBoundingClientRect();
    const b = document.querySelector('.crop[data-region="displayRegion"]').getBoundingClientRect();
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const probe = document.createElement('span');
    probe.style.color = 'var(--region)';
    document.body.append(probe);
    const region = getComputedStyle(probe).color.match(/\d+/g).map(Number);
    probe.remove();
    const at = (x, y) => {
      const i = (Math.round(y * ratio) * canvas.width + Math.round(x * ratio)) * 4;
      return [...pixels.slice(i, i + 4)];
    };
    return [
      [a.right, a.top, b.left, b.top],
      [a.right, a.bottom, b.left, b.bottom],
    ].map(([x1, y1, x2, y2]) => {
      const samples = Array.from({ length: 121 }, (_, k) => {
        const f = k / 120;
        return at(x1 - box.left + f * (x2 - x1), y1 - box.top + f * (y2 - y1));
      });
      return { region, start: samples[1], end: samples[119], samples };
    });
  });
  for (const [i, line] of lines.entries()) {
    const drawnPixels = line.samples.filter((p) => p[3] > 60);
    const emptyPixels = line.samples.filter((p) => p[3] === 0);
    assert.ok(drawnPixels.length > 20, `line ${i}: drawn along its way`);
    assert.ok(emptyPixels.length > 20, `line ${i}: dashed`);
    for (const p of drawnPixels) {
      for (let c = 0; c < 3; c += 1) near(p[c], line.region[c], `line ${i} colour`, 40);
      assert.ok(p[3] <= Math.round(0.58 * 255) + 2, `line ${i}: opacity ${p[3]}`);
    }
    const strongest = Math.max(...drawnPixels.map((p) => p[3]));
    near(strongest, 0.58 * 255, `line ${i}: the strongest pixel is at 0.58`, 12);
    for (const [what, p] of [['start', line.start], ['end', line.end]])
      assert.ok(p[3] > 0 || line.samples.slice(0, 6).some((q) => q[3] > 0), `line ${i}: ${what} drawn`);
  }
});

test('a tiny display is drawn large enough to edit, within the diagram', async (t) => {
  const host = await startPencil(t, { first: snapshot('mapping_tiny') });
  const drawn = await boxes(host);
  // Beside a display 24 times its size the common scale would leave it 7 pixels high.
  near(drawn.monitorPanel.height, 84, 'drawn at 84 / 200 of its size', 0.5);
  near(drawn.monitorPanel.width, 320 * (84 / 200), 'in its own shape', 0.5);
  assert.ok(drawn.monitor.right <= drawn.diagram.right && drawn.monitor.left >= drawn.diagram.left, 'within the width');
  assert.ok(drawn.monitor.top >= drawn.diagram.top && drawn.monitor.bottom <= drawn.diagram.bottom, 'within the height');
  assert.equal(await host.page.evaluate(() => document.querySelector('.screen-name').textContent), 'Tiny');
  await screenshot(host, 'absolute-tiny-display');
});

test('portrait turns the iPad, and the drawing holds in small windows and in the dark', async (t) => {
  for (const [name, theme, size] of [
    ['absolute-portrait', 'light', undefined],
    ['absolute-portrait-dark-700x490', 'dark', [700, 490]],
  ]) {
    await t.test(name, async (tt) => {
      const host = await startPencil(tt, { first: snapshot('mapping_portrait'), theme, size });
      const drawn = await boxes(host);
      near(drawn.tablet.height / drawn.tablet.width, 4 / 3, 'the iPad stands upright', 0.02);
      assert.ok(drawn.tablet.right <= drawn.monitor.left, 'the iPad left of the display');
      assert.ok(drawn.monitor.right <= drawn.diagram.right + 0.5, 'the display within the diagram');
      await screenshot(host, name);
    });
  }
});

test('the wallpaper becomes the display panel background, and an empty one clears it', async (t) => {
  const host = await startPencil(t);
  const picture =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const background = () =>
    host.page.evaluate(() => document.querySelector('.diagram .stage.monitor .panel').style.backgroundImage);
  host.post('wallpaper', { url: picture });
  await until(async () => (await background()) !== '', 'the wallpaper');
  assert.equal(await background(), `url("${picture}")`);
  host.post('wallpaper', { url: '' });
  await until(async () => (await background()) === '', 'the wallpaper cleared');
});

test('a studio monitor stands on its stand and a laptop has its lip, within the diagram', async (t) => {
  const first = snapshot('english');
  first.displays = [
    { ...first.displays[0], name: 'Studio Display', width: 5120, height: 2880 },
    { ...first.displays[1], name: 'MacBook Air', width: 2560, height: 1664 },
  ];
  const host = await startPencil(t, { first });
  const stand = (host) =>
    host.page.evaluate(() => {
      const monitor = document.querySelector('.diagram .stage.monitor');
      const r = monitor.querySelector('.stand').getBoundingClientRect();
      return { studio: monitor.classList.contains('studio'), laptop: monitor.classList.contains('laptop'), height: r.height, bottom: r.bottom };
    });
  let drawn = await boxes(host);
  let foot = await stand(host);
  near(drawn.monitor.width / drawn.monitor.height, 1.722, 'the studio glass', 0.02);
  assert.deepEqual([foot.studio, foot.laptop], [true, false]);
  near(foot.height, 0.188 * drawn.monitor.width, 'the stand', 0.5);
  assert.ok(foot.bottom <= drawn.diagram.bottom + 0.5, 'the stand within the diagram');
  await screenshot(host, 'absolute-studio');

  const laptop = structuredClone(first);
  laptop.settings.display = laptop.displays[1].id;
  await sendSnapshot(host, laptop, 'the laptop');
  drawn = await boxes(host);
  foot = await stand(host);
  assert.deepEqual([foot.studio, foot.laptop], [false, true]);
  near(foot.height, 0.03 * drawn.monitor.width, 'the lip', 0.5);
  assert.equal(await host.page.evaluate(() => document.querySelector('.screen-name').textContent), 'MacBook Air');
  await screenshot(host, 'absolute-laptop');
});
