// The Pencil pane's binding steps: labels of chords and bindings, choices, changing a binding, reordering.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  bindingChoice,
  bindingLabel,
  changeBinding,
  chordLabel,
  orderScenarios,
} from '../../../src/app/bin/settings/page/pencil-bindings.js';

const chord = (code, ...mods) => ({ code, mods });
const shortcuts = { undo: 'Ctrl+Z', redo: 'Ctrl+Shift+Z', zoomOut: 'Ctrl+\u2212' };

test('a chord reads as its modifiers in a fixed order and its key', () => {
  const cases = [
    [chord('KeyZ', 'Primary', 'Shift'), 'Ctrl+Shift+Z'],
    [chord('KeyZ', 'Shift', 'Primary'), 'Ctrl+Shift+Z'],
    [chord('KeyZ', 'Control', 'Primary'), 'Ctrl+Z'],
    [chord('Digit1'), '1'],
    [chord('Numpad5'), 'Num 5'],
    [chord('Minus'), '\u2212'],
    [chord('KeyA', 'Meta'), 'Win+A'],
    [chord('NumpadEnter'), 'Num ↩'],
    [chord('NumpadSubtract', 'Alt'), 'Alt+Num \u2212'],
    [chord('Backspace'), '⌫'],
    [chord('Quote'), "'"],
    [chord('Backslash'), '\\'],
    [chord('Backquote'), '`'],
    [chord('F5', 'Meta', 'Alt', 'Shift', 'Control'), 'Ctrl+Alt+Shift+Win+F5'],
  ];
  for (const [given, label] of cases) assert.equal(chordLabel(given), label, JSON.stringify(given));
});

test('a binding reads as Default, its action or its chords', () => {
  const cases = [
    [undefined, 'Default'],
    [null, 'Default'],
    [{ type: 'builtin', action: 'undo' }, 'Ctrl+Z'],
    [{ type: 'builtin', action: 'rightClick' }, 'Right Click'],
    [{ type: 'builtin', action: 'pan' }, 'Pan (Space)'],
    [{ type: 'key', keys: [chord('KeyY', 'Primary')] }, 'Ctrl+Y'],
    [{ type: 'alternate', keys: [chord('KeyE'), chord('KeyP')] }, 'E ↔ P'],
  ];
  for (const [given, label] of cases) assert.equal(bindingLabel(given, shortcuts), label, JSON.stringify(given));
});

test('a binding stands for its action, its type or inherit', () => {
  assert.equal(bindingChoice({ type: 'builtin', action: 'zoomIn' }), 'zoomIn');
  assert.equal(bindingChoice({ type: 'key', keys: [chord('KeyE')] }), 'key');
  assert.equal(bindingChoice({ type: 'alternate', keys: [chord('KeyE'), chord('KeyP')] }), 'alternate');
  assert.equal(bindingChoice(undefined), 'inherit');
});

test('changing a binding keeps the chords it can and leaves new slots empty', () => {
  const key = { type: 'key', keys: [chord('KeyE', 'Shift')] };
  const alternate = changeBinding('alternate', key);
  assert.deepEqual(alternate, { type: 'alternate', keys: [chord('KeyE', 'Shift'), null] });
  assert.deepEqual(changeBinding('key', alternate), key);
  assert.deepEqual(changeBinding('key', { type: 'builtin', action: 'undo' }), { type: 'key', keys: [null] });
  assert.deepEqual(changeBinding('alternate', undefined), { type: 'alternate', keys: [null, null] });
  assert.deepEqual(changeBinding('redo', key), { type: 'builtin', action: 'redo' });
  assert.equal(changeBinding('inherit', key), undefined);
  // The draft's chords are copies: recording into the new slot leaves the old binding alone.
  alternate.keys[0].mods.push('Alt');
  assert.deepEqual(key.keys[0].mods, ['Shift']);
});

test('ordering one kind keeps the places of the other kind', () => {
  const app = (id) => ({ id, kind: 'app' });
  const web = (id) => ({ id, kind: 'web' });
  const list = [app('a1'), web('w1'), app('a2'), web('w2')];
  assert.deepEqual(
    orderScenarios(list, 'web', ['w2', 'w1']).map((scenario) => scenario.id),
    ['a1', 'w2', 'a2', 'w1'],
  );
  assert.deepEqual(
    orderScenarios(list, 'app', ['a2', 'a1']).map((scenario) => scenario.id),
    ['a2', 'w1', 'a1', 'w2'],
  );
  for (const ids of [['a1', 'a2'], ['w2'], ['w2', 'w2'], ['w1', 'w2', 'w3'], ['w1', 'x']]) {
    assert.deepEqual(orderScenarios(list, 'web', ids), list, JSON.stringify(ids));
  }
  assert.deepEqual(orderScenarios(list, 'web', ['w1', 'w2']), list);
});
