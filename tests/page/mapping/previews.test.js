// The relative preview of every display and the two pressure previews.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { screenshot, sendSnapshot, snapshot, startPencil, until } from './pane.js';

const near = (actual, expected, what, within = 1e-6) =>
  assert.ok(Math.abs(actual - expected) <= within, `${what}: ${actual} is not ${expected}`);

const relativeView = (host) =>
  host.page.evaluate(() => {
    const preview = document.getElementById('relative-preview');
    return {
      hidden: preview.hidden,
      titles: [...preview.querySelectorAll('.relative-display')].map((frame) => frame.title),
      labels: [...preview.querySelectorAll('.relative-label')].map((label) => label.textContent),
      model: preview.querySelector('.relative-model')?.textContent,
      frames: [...preview.querySelectorAll('.relative-display')].map((frame) => {
        const r = frame.getBoundingClientRect();
        const p = frame.querySelector('.panel').getBoundingClientRect();
        return { left: r.left, right: r.right, width: r.width, panelHeight: p.height, studio: frame.classList.contains('studio'), laptop: frame.classList.contains('laptop') };
      }),
      group: preview.querySelector('.relative-displays').getBoundingClientRect().width,
    };
  });

test('relative mapping shows every display in desktop order, rebuilt only when the list changes', async (t) => {
  const first = snapshot('mapping_relative_three');
  const host = await startPencil(t, { first });
  let view = await relativeView(host);
  assert.equal(view.hidden, false);
  assert.deepEqual(view.labels, ['Left', 'Middle', 'Right']);
  assert.deepEqual(view.titles, ['Left · 2560 × 1440', 'Middle · 2560 × 1440', 'Right · 2560 × 1440']);
  assert.equal(view.model, 'iPad');
  for (let i = 1; i < 3; i += 1) assert.ok(view.frames[i].left >= view.frames[i - 1].right, 'side by side');
  assert.ok(view.frames.at(-1).right - view.frames[0].left <= Math.min(view.group - 8, 420) + 0.5, 'within the group');
  await screenshot(host, 'relative-three');

  const mark = () => host.page.evaluate(() => (document.querySelector('.relative-display').dataset.seen = 'yes'));
  const marked = () => host.page.evaluate(() => document.querySelector('.relative-display').dataset.seen === 'yes');
  await mark();
  await sendSnapshot(host, first, 'same displays');
  assert.equal(await marked(), true, 'the same list keeps its frames');
  const fewer = structuredClone(first);
  fewer.displays = fewer.displays.slice(1);
  await sendSnapshot(host, fewer, 'fewer displays');
  assert.equal(await marked(), false, 'another list is rebuilt');
  assert.deepEqual((await relativeView(host)).labels, ['Left', 'Middle']);

  const none = structuredClone(first);
  none.displays = [];
  await sendSnapshot(host, none, 'no displays');
  view = await relativeView(host);
  assert.deepEqual([view.hidden, view.titles, view.labels], [true, [], []]);
});

test('a small display keeps a size of its own beside a studio monitor and a laptop', async (t) => {
  for (const [name, theme, size] of [
    ['relative-mixed', 'light', undefined],
    ['relative-mixed-dark-780x560', 'dark', [780, 560]],
    ['relative-mixed-700x490', 'light', [700, 490]],
  ]) {
    await t.test(name, async (tt) => {
      const host = await startPencil(tt, { first: snapshot('mapping_relative_mixed'), theme, size });
      await until(async () => (await relativeView(host)).frames.length === 3, 'three frames');
      const view = await relativeView(host);
      assert.deepEqual(view.labels, ['MacBook Pro', 'Studio Display', 'Small']);
      assert.deepEqual(
        view.frames.map((frame) => [frame.laptop, frame.studio]),
        [[true, false], [false, true], [false, false]],
      );
      // The small one is drawn at 24 / 480 of its pixels when the others keep half the width.
      near(view.frames[2].panelHeight, 24, 'the small display keeps 24 pixels', 0.5);
      await screenshot(host, name);
    });
  }
});

// The previews' drawing calls, recorded from the canvas context while the page draws.
const recordDrawing = (host) =>
  host.page.evaluate(() => {
    const record = (window.drawn = []);
    const proto = CanvasRenderingContext2D.prototype;
    for (const name of ['moveTo', 'lineTo', 'arc', 'fill', 'stroke', 'setLineDash', 'beginPath']) {
      const original = proto[name];
      proto[name] = function (...args) {
        record.push({
          canvas: this.canvas.id,
          name,
          args: args.map((a) => (Array.isArray(a) ? [...a] : a)),
          fillStyle: this.fillStyle,
          strokeStyle: this.strokeStyle,
          lineWidth: this.lineWidth,
        });
        return original.apply(this, args);
      };
    }
  });
const takeDrawing = (host) => host.page.evaluate(() => window.drawn.splice(0));
const moveSlider = (host, position) =>
  host.page.evaluate((value) => {
    const slider = document.getElementById('gamma');
    slider.value = String(value);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }, position);
const colourOf = (host, variable) =>
  host.page.evaluate((name) => {
    const probe = document.createElement('canvas').getContext('2d');
    probe.fillStyle = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return probe.fillStyle;
  }, variable);

// The curve's path: the moveTo and lineTo calls with width 2 in the graph of the canvas, inset 12 pixels.
function curveOf(calls, size) {
  const path = calls.filter((c) => c.canvas === 'curve' && (c.name === 'moveTo' || c.name === 'lineTo') && c.lineWidth === 2);
  const graph = size - 24;
  return path.map((c) => ({ input: (c.args[0] - 12) / graph, output: 1 - (c.args[1] - 12) / graph }));
}

test('the pressure previews draw the response curve and the stroke for the slider', async (t) => {
  const host = await startPencil(t);
  await recordDrawing(host);
  const size = await host.page.evaluate(() => document.getElementById('curve').clientWidth);

  await moveSlider(host, 0);
  let calls = await takeDrawing(host);
  let curve = curveOf(calls, size);
  assert.equal(curve.length, 97);
  for (const point of curve) near(point.output, point.input, 'γ = 1 lies on the diagonal', 1e-9);
  const diagonal = calls.filter((c) => c.canvas === 'curve' && c.name === 'setLineDash' && c.args[0].length === 2);
  assert.deepEqual(diagonal.map((c) => c.args[0]), [[3, 3]]);
  const dots = calls.filter((c) => c.canvas === 'curve' && c.name === 'arc');
  assert.deepEqual(dots.map((c) => c.args[2]), [3, 3]);
  assert.equal(dots[0].fillStyle, await colourOf(host, '--card'));
  const strokeFill = calls.filter((c) => c.canvas === 'stroke' && c.name === 'fill');
  assert.equal(strokeFill.length, 1);
  assert.equal(strokeFill[0].fillStyle, await colourOf(host, '--text-primary'));
  // The outline: along one side and back along the other, meeting at both ends.
  const outline = calls.filter((c) => c.canvas === 'stroke' && (c.name === 'moveTo' || c.name === 'lineTo')).map((c) => c.args);
  const half = outline.length / 2;
  assert.deepEqual(outline[half - 1], outline[half], 'no width at the far end');
  assert.deepEqual(outline[0], outline.at(-1), 'no width at the near end');

  // The slider at 100 is γ = 2: both previews are drawn again.
  await moveSlider(host, 100);
  calls = await takeDrawing(host);
  curve = curveOf(calls, size);
  assert.equal(curve.length, 97);
  near(curve[48].input, 0.25, 'i = 48 input', 1e-9);
  near(curve[48].output, 0.0625, 'i = 48 output', 1e-9);
  assert.equal(calls.filter((c) => c.canvas === 'stroke' && c.name === 'fill').length, 1, 'the stroke is redrawn');
  await screenshot(host, 'pressure-firm');
});

test('the previews and connectors are drawn at the device pixel ratio', async (t) => {
  const host = await startPencil(t);
  const session = await host.context.newCDPSession(host.page);
  const backing = () =>
    host.page.evaluate(() =>
      ['#curve', '#stroke', 'canvas.connectors'].map((selector) => {
        const canvas = document.querySelector(selector);
        return [canvas.width, canvas.height, Math.round(canvas.clientWidth * 2), Math.round(canvas.clientHeight * 2)];
      }),
    );
  // The window keeps its size; only the pixel density changes, as on a move to another screen.
  await session.send('Emulation.setDeviceMetricsOverride', { width: 0, height: 0, deviceScaleFactor: 2, mobile: false });
  await until(async () => (await backing()).every(([w, h, w2, h2]) => w === w2 && h === h2), 'every canvas at twice its box');
  await session.send('Emulation.clearDeviceMetricsOverride');
});
