// The Pencil pane's pure steps on bindings: how a chord and a binding read, which choice a binding stands for,
// the binding a new choice makes from the old one, and the shared list reordered for one kind of scenario.
import { t } from './i18n.js';

// Primary is the system's shortcut key, which is Ctrl here, so both read Ctrl and show once.
const modifierLabels = [
  ['Primary', 'Ctrl'],
  ['Control', 'Ctrl'],
  ['Alt', 'Alt'],
  ['Shift', 'Shift'],
  ['Meta', 'Win'],
];

const keyLabels = {
  Backspace: '⌫',
  Delete: '⌦',
  Escape: 'Esc',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Tab: '⇥',
  Enter: '↩',
  Space: '␣',
  PageUp: '⇞',
  PageDown: '⇟',
  Home: '↖',
  End: '↘',
  BracketLeft: '[',
  BracketRight: ']',
  Equal: '=',
  Minus: '\u2212',
  Slash: '/',
  Backslash: '\\',
  Comma: ',',
  Period: '.',
  Semicolon: ';',
  Quote: "'",
  Backquote: '`',
  NumpadMultiply: 'Num ×',
  NumpadAdd: 'Num +',
  NumpadSubtract: 'Num \u2212',
  NumpadDivide: 'Num /',
  NumpadDecimal: 'Num .',
  NumpadEqual: 'Num =',
  NumpadEnter: 'Num ↩',
};

function keyLabel(code) {
  const name = String(code ?? '');
  if (Object.prototype.hasOwnProperty.call(keyLabels, name)) return keyLabels[name];
  if (name.startsWith('Numpad')) return `Num ${name.slice('Numpad'.length)}`;
  if (name.startsWith('Key')) return name.slice('Key'.length);
  if (name.startsWith('Digit')) return name.slice('Digit'.length);
  return name;
}

export function chordLabel(chord) {
  const mods = Array.isArray(chord?.mods) ? chord.mods : [];
  const parts = [];
  for (const [modifier, label] of modifierLabels) {
    if (mods.includes(modifier) && !parts.includes(label)) parts.push(label);
  }
  parts.push(keyLabel(chord?.code));
  return parts.join('+');
}

const hasChords = (binding) => binding?.type === 'key' || binding?.type === 'alternate';

// `shortcuts` maps a built-in action to the label of its keyboard equivalent (the host's capabilities).
export function bindingLabel(binding, shortcuts = {}) {
  if (!binding) return t('pencil.inherit');
  if (binding.type === 'builtin') {
    const shortcut = shortcuts?.[binding.action];
    return typeof shortcut === 'string' && shortcut !== '' ? shortcut : t(binding.action);
  }
  if (hasChords(binding)) {
    return (binding.keys ?? []).map((chord) => (chord ? chordLabel(chord) : t('pencil.record'))).join(' ↔ ');
  }
  return t('pencil.inherit');
}

export function bindingChoice(binding) {
  if (!binding) return 'inherit';
  if (binding.type === 'builtin') return binding.action;
  if (hasChords(binding)) return binding.type;
  return 'inherit';
}

const copyChord = (chord) => (chord ? { code: chord.code, mods: [...(chord.mods ?? [])] } : null);
const slot = (binding, index) => (hasChords(binding) ? copyChord(binding.keys?.[index]) : null);

// A slot without a chord holds null: the draft shows a record button for it and cannot be saved yet.
export function changeBinding(choice, previous) {
  if (choice === 'inherit') return undefined;
  if (choice === 'key') return { type: 'key', keys: [slot(previous, 0)] };
  if (choice === 'alternate') return { type: 'alternate', keys: [slot(previous, 0), slot(previous, 1)] };
  return { type: 'builtin', action: choice };
}

// Both kinds share one list: the places that hold `kind` take its scenarios in the order of `ids`, and every
// other place keeps its scenario. Ids that are not exactly the kind's own leave the list as it is.
export function orderScenarios(scenarios, kind, ids) {
  const list = Array.isArray(scenarios) ? scenarios : [];
  const places = [];
  list.forEach((scenario, index) => {
    if (scenario?.kind === kind) places.push(index);
  });
  if (!Array.isArray(ids) || ids.length !== places.length || new Set(ids).size !== ids.length) return list;
  const byId = new Map(places.map((index) => [list[index].id, list[index]]));
  if (byId.size !== places.length || !ids.every((id) => byId.has(id))) return list;
  const ordered = [...list];
  places.forEach((index, position) => {
    ordered[index] = byId.get(ids[position]);
  });
  return ordered;
}
