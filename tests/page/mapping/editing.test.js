// Editing the regions: pointer drags paced to one "crop" per 33 ms on the page's own timers, drags that a
// snapshot abandons, and the arrow keys.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  boxes,
  crops,
  installPageClock,
  pendingTimers,
  runPageClock,
  sendSnapshot,
  settle,
  snapshot,
  startPencil,
  until,
} from './pane.js';

const near = (actual, expected, what, within = 1e-6) =>
  assert.ok(Math.abs(actual - expected) <= within, `${what}: ${actual} is not ${expected}`);
const centre = (box) => [box.left + box.width / 2, box.top + box.height / 2];
const captured = (host) =>
  host.page.evaluate(() => document.querySelector('.crop[data-region="displayRegion"]').hasPointerCapture(1));
const displayCropWidth = (host) =>
  host.page.evaluate(() => document.querySelector('.crop[data-region="displayRegion"]').getBoundingClientRect().width);

test('a drag of the bottom-right handle sends at most one crop per 33 ms, and one more on release', async (t) => {
  const first = snapshot('english');
  const host = await startPencil(t, { first });
  await installPageClock(host);
  const drawn = await boxes(host);
  const [x0, y0] = centre(drawn.handle);
  const panel = drawn.monitorPanel;

  // A press and release without moving sends nothing.
  await host.page.mouse.move(x0, y0);
  await host.page.mouse.down();
  await host.page.mouse.up();
  await runPageClock(host, 100);
  await settle(host, 'mark-after-click');
  assert.deepEqual(crops(host), []);

  // One second of movement, a step every 10 ms of the page's clock, towards the upper left.
  await host.page.mouse.down();
  const steps = 100;
  const sentAt = [];
  for (let i = 1; i <= steps; i += 1) {
    await host.page.mouse.move(x0 - i * 0.6, y0 - i * 0.3);
    await runPageClock(host, 10);
    const fired = await host.page.evaluate(() => window.testClock.fired);
    if (fired > sentAt.length) sentAt.push({ step: i, fired });
  }
  // A snapshot in the middle of the drag does not move the dragged crop.
  const widthBefore = await displayCropWidth(host);
  await sendSnapshot(host, first, 'Snapshot during the drag');
  near(await displayCropWidth(host), widthBefore, 'the dragged crop stays where the pointer has it', 0.01);
  near(widthBefore, panel.width - steps * 0.6, 'the crop follows the pointer', 1);

  await host.page.mouse.move(x0 - 61, y0 - 30.5);
  assert.equal(await pendingTimers(host), 1, 'a send is pending at the release');
  await host.page.mouse.up();
  await settle(host, 'mark-after-drag');
  const sent = crops(host);
  const fired = await host.page.evaluate(() => window.testClock.fired);
  assert.equal(sent.length, fired + 1, 'one per timer, one more on release');
  assert.ok(fired <= Math.floor(1000 / 33) + 1, `${fired} timed sends in one second`);
  // The sends are 33 ms apart on the page's clock: a step of 10 ms each, so every fourth step.
  for (let i = 1; i < sentAt.length; i += 1) assert.ok(sentAt[i].step - sentAt[i - 1].step >= 3, 'at most one per 33 ms');
  for (const crop of sent) {
    assert.deepEqual(crop.start, first.settings.displayRegion);
    assert.equal(crop.region, 'displayRegion');
    assert.equal(crop.display, 'display-a');
    assert.equal(crop.handle, 'bottomRight');
    assert.ok(crop.dx < 0 && crop.dy < 0);
  }
  // Each carries the total movement since the press, as fractions of the panel.
  near(sent.at(-1).dx, -61 / panel.width, 'the last dx', 1e-3);
  near(sent.at(-1).dy, -30.5 / panel.height, 'the last dy', 1e-3);
  near(sent[0].dx, (-0.6 * sentAt[0].step) / panel.width, 'the first dx', 1e-3);
  assert.ok(sent.every((crop, i) => i === 0 || crop.dx <= sent[i - 1].dx), 'the totals grow');
  assert.equal(await pendingTimers(host), 0);

  // A drag whose last send already went out sends nothing more on release.
  const before = crops(host).length;
  await host.page.mouse.move(...centre((await boxes(host)).displayCrop));
  await host.page.mouse.down();
  await host.page.mouse.move(x0 - 40, y0 - 40);
  await runPageClock(host, 40);
  await host.page.mouse.up();
  await settle(host, 'mark-after-move');
  const moved = crops(host).slice(before);
  assert.equal(moved.length, 1);
  assert.equal(moved[0].handle, 'move');
});

test('a snapshot with another display, relative mapping or another orientation abandons the drag', async (t) => {
  const first = snapshot('english');
  const variants = [
    ['another display', (s) => (s.settings.display = 'display-b')],
    ['relative mapping', (s) => (s.settings.pencilMappingMode = 'relative')],
    ['portrait', (s) => (s.settings.orientation = 'portrait')],
  ];
  const host = await startPencil(t, { first });
  await installPageClock(host);
  for (const [what, change] of variants) {
    await sendSnapshot(host, first, `back before ${what}`);
    const drawn = await boxes(host);
    const [x0, y0] = centre(drawn.handle);
    await host.page.mouse.move(x0, y0);
    await host.page.mouse.down();
    await host.page.mouse.move(x0 - 30, y0 - 20);
    assert.equal(await pendingTimers(host), 1, `${what}: a send pending`);
    assert.equal(await captured(host), true, `${what}: the pointer captured`);
    const next = structuredClone(first);
    change(next);
    await sendSnapshot(host, next, `abandoned by ${what}`);
    assert.equal(await pendingTimers(host), 0, `${what}: the timer cleared`);
    assert.equal(await captured(host), false, `${what}: the capture released`);
    await host.page.mouse.move(x0 - 60, y0 - 40);
    await runPageClock(host, 100);
    await host.page.mouse.up();
    await runPageClock(host, 100);
    await settle(host, `mark ${what}`);
    assert.deepEqual(crops(host), [], `${what}: no crop`);
  }
});

test('the arrow keys step a focused region by 0.01, Shift resizing it from the bottom right', async (t) => {
  const first = snapshot('english');
  first.settings.iPadRegion = { x: 0.2, y: 0.2, width: 0.5, height: 0.5 };
  first.settings.displayRegion = { x: 0.3, y: 0.1, width: 0.105, height: 0.6 };
  const host = await startPencil(t, { first });
  const cropBox = (region) =>
    host.page.evaluate((name) => {
      const crop = document.querySelector(`.crop[data-region="${name}"]`);
      const panel = crop.parentElement.getBoundingClientRect();
      const r = crop.getBoundingClientRect();
      return { x: (r.left - panel.left) / panel.width, width: r.width / panel.width };
    }, region);
  const scrolled = () => host.page.evaluate(() => document.getElementById('pane-scroll').scrollTop);

  await host.page.focus('.crop[data-region="iPadRegion"]');
  const scrollBefore = await scrolled();
  await host.page.keyboard.press('ArrowRight');
  await host.next((e) => e.event === 'pageMessage' && e.action === 'crop', 'the step');
  assert.deepEqual(crops(host)[0], {
    start: first.settings.iPadRegion,
    region: 'iPadRegion',
    display: 'display-a',
    handle: 'move',
    dx: 0.01,
    dy: 0,
  });
  near((await cropBox('iPadRegion')).x, 0.21, 'the local copy moved', 0.003);
  await host.page.keyboard.press('ArrowDown');
  await until(() => crops(host).length === 2, 'the second step');
  assert.deepEqual(crops(host)[1].start, { x: 0.21, y: 0.2, width: 0.5, height: 0.5 }, 'the step starts at the local copy');
  assert.deepEqual([crops(host)[1].dx, crops(host)[1].dy], [0, 0.01]);
  assert.equal(await scrolled(), scrollBefore, 'the keys do not scroll the pane');

  await host.page.focus('.crop[data-region="displayRegion"]');
  await host.page.keyboard.press('Shift+ArrowLeft');
  await until(() => crops(host).length === 3, 'the resize');
  const resize = crops(host)[2];
  assert.deepEqual([resize.region, resize.handle, resize.dx, resize.dy], ['displayRegion', 'bottomRight', -0.01, 0]);
  let drawn = await cropBox('displayRegion');
  near(drawn.x, 0.3, 'the left edge stays', 0.003);
  near(drawn.width, 0.1, 'the width shrank by 0.01, no further than 0.1', 0.003);
  await host.page.keyboard.press('Shift+ArrowLeft');
  await until(() => crops(host).length === 4, 'the second resize');
  near((await cropBox('displayRegion')).width, 0.1, 'never below 0.1', 0.003);

  // The next snapshot replaces the local copies.
  await sendSnapshot(host, first, 'after the keys');
  drawn = await cropBox('displayRegion');
  near(drawn.width, 0.105, 'the snapshot width', 0.003);
  near((await cropBox('iPadRegion')).x, 0.2, 'the snapshot x', 0.003);
});
