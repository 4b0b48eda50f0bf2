// The frame's pure rules: battery icons, the sliders' values, escaping outside text, and search ranking.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  escapeHtml,
  formatPressure,
  formatSpeed,
  pressureExponent,
  pressurePosition,
} from '../../../src/app/bin/settings/page/format.js';
import { batteryIcon, ICON_NAMES, iconMarkup } from '../../../src/app/bin/settings/page/icons.js';
import { scoreEntries } from '../../../src/app/bin/settings/page/search.js';

test('the battery icon follows the level, and charging wins', () => {
  const cases = [
    [0, false, 'battery-low'],
    [20, false, 'battery-low'],
    [21, false, 'battery-medium'],
    [69, false, 'battery-medium'],
    [70, false, 'battery-full'],
    [100, false, 'battery-full'],
    [5, true, 'battery-charging'],
    [100, true, 'battery-charging'],
  ];
  for (const [level, charging, icon] of cases) assert.equal(batteryIcon(level, charging), icon, `${level} ${charging}`);
});

test('there are the 23 named line icons, drawn in the text colour and hidden from assistive technology', () => {
  assert.deepEqual(ICON_NAMES, [
    'tablet', 'pencil', 'touch', 'adjustments', 'sidebar', 'chevron', 'chevron-down', 'check', 'battery-full',
    'battery-medium', 'battery-low', 'battery-charging', 'bluetooth', 'wifi', 'help', 'cable', 'arrow-up', 'search',
    'warning', 'minimize', 'maximize', 'restore', 'close',
  ]);
  for (const name of ICON_NAMES) {
    const markup = iconMarkup(name);
    for (const part of ['viewBox="0 0 24 24"', 'stroke="currentColor"', 'stroke-width="1.75"',
      'stroke-linecap="round"', 'stroke-linejoin="round"', 'aria-hidden="true"']) {
      assert.ok(markup.includes(part), `${name} has ${part}`);
    }
  }
  assert.equal(iconMarkup('no-such-icon'), '');
});

test('the pressure slider stands for an exponent from 0.5 to 2', () => {
  const cases = [
    [-100, 0.5],
    [-33, 0.835],
    [-1, 0.995],
    [0, 1],
    [1, 1.01],
    [50, 1.5],
    [100, 2],
    [250, 2],
  ];
  for (const [position, exponent] of cases) {
    assert.equal(pressureExponent(position), exponent, String(position));
    if (Math.abs(position) <= 100) assert.equal(pressurePosition(exponent), position, `back from ${exponent}`);
  }
  assert.equal(pressurePosition(Number.NaN), 0);
  assert.equal(formatPressure(0.835, 'en'), '0.835');
  assert.equal(formatPressure(1, 'en'), '1.00');
  assert.equal(formatPressure(1.5, 'de'), '1,50');
  assert.equal(formatSpeed(1.5, 'en'), '1.5×');
  assert.equal(formatSpeed(2, 'fr'), '2,0×');
});

test('outside text is escaped for markup, attributes included', () => {
  assert.equal(escapeHtml(`<img src=x onerror="a('b')">&`), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;');
  assert.equal(escapeHtml(undefined), '');
  assert.equal(escapeHtml(42), '42');
});

test('search ranks exact titles, then titles that contain the query, then keywords, keeping order in ties', () => {
  const entry = (title, keywords = '', paneEntry = false) => ({ pane: 'touch', title, keywords, paneEntry });
  const index = [
    entry('Touch', 'touch', true),
    entry('Pointer speed', 'finger pointer speed'),
    entry('Scroll', 'two-finger scroll moves the pointer'),
    entry('Pointer', 'pointer'),
    entry('Tap to Click', 'tap'),
    entry('Move the pointer', ''),
  ];
  const titles = (query) => scoreEntries(index, query).map((found) => found.title);
  assert.deepEqual(titles('pointer'), ['Pointer', 'Pointer speed', 'Move the pointer', 'Scroll']);
  assert.deepEqual(titles('  POINTER '), ['Pointer', 'Pointer speed', 'Move the pointer', 'Scroll']);
  assert.deepEqual(titles(''), ['Touch']);
  assert.deepEqual(titles('   '), ['Touch']);
  assert.deepEqual(titles('nothing like it'), []);
});
