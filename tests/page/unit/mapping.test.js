// The mapping editor's pure rules: resizing and moving a region, the desktop order, the display drawings'
// geometry and layout, and the pressure previews' shapes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  curvePoints,
  desktopOrder,
  displayGeometry,
  displayLayout,
  previewCrop,
  strokeOutline,
  tabletLabel,
} from '../../../src/app/bin/settings/page/mapping.js';

const region = (x, y, width, height) => ({ x, y, width, height });
const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} is not ${expected}`);
const sameRegion = (actual, expected, what) => {
  for (const key of ['x', 'y', 'width', 'height']) near(actual[key], expected[key], `${what} ${key}`);
};

test('a region moves and resizes by its handles and stays inside its panel', () => {
  const cases = [
    ['topLeft of the full region', region(0, 0, 1, 1), 'topLeft', 0.95, 0.95, region(0.9, 0.9, 0.1, 0.1)],
    ['move to the right edge', region(0, 0, 0.5, 0.5), 'move', 0.8, 0, region(0.5, 0, 0.5, 0.5)],
    ['move past the lower left', region(0.3, 0.3, 0.4, 0.2), 'move', -2, 3, region(0, 0.8, 0.4, 0.2)],
    ['bottomRight shrunk to the least', region(0, 0, 1, 1), 'bottomRight', -0.95, -0.95, region(0, 0, 0.1, 0.1)],
    ['topRight grown', region(0.2, 0.2, 0.5, 0.5), 'topRight', 0.2, -0.2, region(0.2, 0, 0.7, 0.7)],
    ['bottomLeft past the left edge', region(0.2, 0.2, 0.5, 0.5), 'bottomLeft', -0.5, 0.1, region(0, 0.2, 0.7, 0.6)],
    ['bottomRight past the panel', region(0.5, 0.5, 0.2, 0.2), 'bottomRight', 1, 1, region(0.5, 0.5, 0.5, 0.5)],
    ['topLeft past the right edge', region(0.2, 0.2, 0.5, 0.5), 'topLeft', 2, 2, region(0.6, 0.6, 0.1, 0.1)],
  ];
  for (const [what, start, handle, dx, dy, expected] of cases) {
    const before = structuredClone(start);
    sameRegion(previewCrop(start, handle, dx, dy), expected, what);
    assert.deepEqual(start, before, `${what}: the start is left as it was`);
  }
});

test('no move or resize leaves the panel or goes below 0.1 × 0.1', () => {
  const starts = [region(0, 0, 1, 1), region(0.3, 0.1, 0.2, 0.7), region(0.9, 0.9, 0.1, 0.1), region(0, 0.45, 0.55, 0.1)];
  const moves = [-1.5, -0.37, -0.05, 0, 0.05, 0.37, 1.5];
  for (const start of starts)
    for (const handle of ['move', 'topLeft', 'topRight', 'bottomRight', 'bottomLeft'])
      for (const dx of moves)
        for (const dy of moves) {
          const r = previewCrop(start, handle, dx, dy);
          const what = `${JSON.stringify(start)} ${handle} ${dx} ${dy} → ${JSON.stringify(r)}`;
          assert.ok(r.x >= 0 && r.y >= 0, what);
          assert.ok(r.x + r.width <= 1 + 1e-9 && r.y + r.height <= 1 + 1e-9, what);
          assert.ok(r.width >= 0.1 && r.height >= 0.1, what);
          if (handle === 'move') assert.deepEqual([r.width, r.height], [start.width, start.height], what);
        }
});

test('displays go in desktop order only when every one has a position', () => {
  const a = { id: 'a', x: 1920, y: 0 };
  const b = { id: 'b', x: 0, y: 1080 };
  const c = { id: 'c', x: 0, y: 0 };
  assert.deepEqual(desktopOrder([a, b, c]).map((d) => d.id), ['c', 'b', 'a']);
  const unplaced = [a, { id: 'd', x: Number.NaN, y: 0 }, c];
  assert.equal(desktopOrder(unplaced), unplaced);
  assert.deepEqual(desktopOrder([a, { id: 'e', y: 0 }, c]).map((d) => d.id), ['a', 'e', 'c']);
  assert.deepEqual(desktopOrder(undefined), []);
});

test('a studio monitor, a laptop and any other display get their own glass', () => {
  const cases = [
    ['studio landscape', { name: 'LG Studio Display', width: 5120, height: 2880 }, 1.722, 0.188, false],
    ['studio portrait, any case', { name: 'studio DISPLAY', width: 2880, height: 5120 }, 1 / 1.722, 0.188, false],
    ['laptop by builtIn', { name: 'Panel', builtIn: true, width: 2560, height: 1600 }, 1.6, 0.03, true],
    ['laptop by name', { name: 'Color LCD built-in', width: 1440, height: 900 }, 1.6, 0.03, true],
    ['laptop written apart', { name: 'Built In Retina', width: 1440, height: 900 }, 1.6, 0.03, true],
    ['laptop liquid', { name: 'liquid retina XDR', width: 3024, height: 1964 }, 3024 / 1964, 0.03, true],
    ['laptop by maker', { name: 'MACBOOK screen', width: 2880, height: 1800 }, 1.6, 0.03, true],
    ['a studio monitor is no laptop', { name: 'Studio Display Built-in', builtIn: true, width: 5120, height: 2880 }, 1.722, 0.188, false],
    // builtIn is never set on this system, so a plain monitor without such a name has no lip.
    ['plain monitor', { name: 'Display 1', builtIn: false, width: 1920, height: 1080 }, 16 / 9, 0, false],
  ];
  for (const [what, display, glassRatio, stand, laptop] of cases) {
    const g = displayGeometry(display);
    near(g.glassRatio, glassRatio, `${what} glass ratio`);
    near(g.glassWidth, Math.max(display.width, display.height * glassRatio) / 0.96, `${what} glass width`);
    near(g.glassHeight, g.glassWidth / glassRatio, `${what} glass height`);
    near(g.stand, g.glassWidth * stand, `${what} stand`);
    assert.equal(g.laptop, laptop, `${what} laptop`);
  }
  // The pixels fill 0.96 of the glass width.
  near(displayGeometry({ name: 'x', width: 1920, height: 1080 }).glassWidth * 0.96, 1920, 'panel share');
});

test('the layout scales the drawings into their box, with the gap and offset of its mode', () => {
  const hd = { name: 'A', width: 1920, height: 1080 };
  const qhd = { name: 'B', width: 2560, height: 1440 };
  const studio = { name: 'Studio Display', width: 5120, height: 2880 };
  const geometry = [hd, qhd, studio].map(displayGeometry);

  const absolute = displayLayout([hd, qhd, studio], 278, 170, false);
  assert.equal(absolute.gap, 0);
  const total = Math.max(...geometry.map((g) => g.glassWidth));
  const above = Math.max(...geometry.map((g) => g.glassHeight / 2));
  const below = Math.max(...geometry.map((g) => g.glassHeight / 2 + g.stand));
  near(absolute.scale, Math.min(278 / total, 170 / (above + below), 1), 'absolute scale');
  near(absolute.offset, ((above - below) * absolute.scale) / 2, 'absolute offset');
  assert.equal(absolute.frames.length, 3);

  for (const width of [420, 40]) {
    const relative = displayLayout([hd, qhd, studio], width, 120, true);
    near(relative.gap, Math.min(12, width / 6), `gap at ${width}`);
    const sum = geometry.reduce((s, g) => s + g.glassWidth, 0);
    near(relative.scale, Math.min((width - 2 * relative.gap) / sum, 120 / (above + below), 1), `relative scale at ${width}`);
    near(relative.offset, ((above - below) * relative.scale) / 2, `relative offset at ${width}`);
  }
  // Nothing is drawn larger than its pixels.
  assert.equal(displayLayout([{ width: 100, height: 50 }], 1000, 1000, false).scale, 1);
});

test('a small display beside a large one keeps 24 pixels of its shorter side when there is room', () => {
  const small = { name: 'Small', width: 640, height: 480 };
  const large = { name: 'Large', width: 7680, height: 4320 };
  const roomy = displayLayout([small, large], 420, 100, true);
  near(roomy.frames[0].minScale, 24 / 480, 'the small display its own scale');
  assert.equal(roomy.frames[1].minScale, null);
  const remaining = 420 - 12 - displayGeometry(small).glassWidth * 0.05;
  assert.ok(roomy.scale <= remaining / displayGeometry(large).glassWidth + 1e-12, 'the large one fits what is left');

  // In 60 pixels the reserve would leave the large one less than half of the width: the common scale stays.
  const narrow = displayLayout([small, large], 60, 100, true);
  assert.equal(narrow.frames[0].minScale, null);
  const [g1, g2] = [small, large].map(displayGeometry);
  const common = Math.min((60 - 12) / (g1.glassWidth + g2.glassWidth), 100 / g2.glassHeight, 1);
  near(narrow.scale, common, 'the common scale');
  // Not in absolute mode, and not for a lone display.
  assert.equal(displayLayout([small, large], 420, 100, false).frames[0].minScale, null);
  assert.equal(displayLayout([small], 420, 100, true).frames[0].minScale, null);
});

test('the iPad is labelled with its model, the connected model, or iPad', () => {
  const cases = [
    [{ tabletModel: 'iPad Pro 13-inch', connection: { connected: true, model: 'iPad Air' } }, 'iPad Pro 13-inch'],
    [{ tabletModel: '', connection: { connected: true, model: 'iPad Air' } }, 'iPad Air'],
    [{ connection: { connected: false, model: 'iPad Air' } }, 'iPad'],
    [{}, 'iPad'],
  ];
  for (const [snapshot, label] of cases) assert.equal(tabletLabel(snapshot), label, JSON.stringify(snapshot));
});

test('the response curve has 97 points squeezed to the soft end, on the diagonal for an exponent of 1', () => {
  const linear = curvePoints(1);
  assert.equal(linear.length, 97);
  for (const point of linear) assert.equal(point.output, point.input);
  const firm = curvePoints(2);
  assert.equal(firm.length, 97);
  assert.deepEqual(firm[48], { input: 0.25, output: 0.0625 });
  assert.deepEqual([firm[0], firm[96]], [{ input: 0, output: 0 }, { input: 1, output: 1 }]);
});

test('the sample stroke has no width at its ends and is widest where the press is', () => {
  for (const exponent of [0.5, 1, 2]) {
    const outline = strokeOutline(exponent, 300, 44);
    const steps = 300;
    assert.equal(outline.length, 2 * (steps + 1));
    const forward = outline.slice(0, steps + 1);
    const back = outline.slice(steps + 1).reverse();
    const width = (i) => Math.hypot(forward[i].x - back[i].x, forward[i].y - back[i].y);
    assert.equal(width(0), 0);
    assert.equal(width(steps), 0);
    assert.ok(width(steps / 2) > 1, `exponent ${exponent}: the middle is drawn wide`);
  }
  // A harder response makes the light parts thinner.
  const light = (exponent) => {
    const o = strokeOutline(exponent, 300, 44);
    const back = o.slice(301).reverse();
    return Math.hypot(o[30].x - back[30].x, o[30].y - back[30].y);
  };
  assert.ok(light(2) < light(1) && light(1) < light(0.5));
  // At least 128 steps however narrow the canvas.
  assert.equal(strokeOutline(1, 50, 44).length, 2 * 129);
});
