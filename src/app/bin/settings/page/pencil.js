// The Pencil pane's shortcuts: the two default gestures with their keycaps, the list of app and web scenarios
// that bring their own bindings, the editor dialog, recording a chord, and the one save at a time that carries
// the whole setting to the program. Names of applications and scenarios come from outside and are only ever set
// as text or attributes.
import { postNative } from './bridge.js';
import { escapeHtml as esc } from './format.js';
import { t } from './i18n.js';
import { bindingChoice, bindingLabel, changeBinding, chordLabel, orderScenarios } from './pencil-bindings.js';
import { syncSelect } from './select.js';

const saveTimeoutMs = 10000;
const slideMs = 145;
const gestures = ['squeeze', 'doubleTap'];
const reorderShortcut = 'Alt+↑/↓';

const pane = {
  capabilities: { gestures: [], shortcuts: {} },
  catalog: { defaults: [], templates: [] },
  config: null,
  revision: null,
  readOnly: false,
  group: 'app',
  pending: null,
  timer: null,
  editor: null, // { id, revision, gesture, draft, kind, isDefault, isNew, focus, apps, candidates }
  recording: null, // { id, gesture, slot, button, text, label }
  paused: false,
  sequence: 0,
  dragging: null, // { id, dropped }
};

const byId = (id) => document.getElementById(id);
const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const nextId = () => String((pane.sequence += 1));
const shortcuts = () => pane.capabilities.shortcuts ?? {};
const label = (binding) => bindingLabel(binding, shortcuts());
const scenarios = () => (Array.isArray(pane.config?.scenarios) ? pane.config.scenarios : []);
const isCatalogDefault = (scenario) =>
  (pane.catalog.defaults ?? []).some((entry) => entry.id === scenario?.id && entry.kind === scenario?.kind);
const hasChordSlots = (binding) => binding?.type === 'key' || binding?.type === 'alternate';
const textList = (value) => (Array.isArray(value) ? value.map(String) : typeof value === 'string' ? [value] : []);

function element(tag, { className, id, text, attrs = {} } = {}) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (id) node.id = id;
  if (text !== undefined) node.textContent = text;
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
  return node;
}

// ---- choices ----

function choiceOptions(inheritFrom) {
  const options = [];
  if (inheritFrom !== undefined) options.push({ value: 'inherit', text: `${t('pencil.inherit')} (${label(inheritFrom)})` });
  for (const action of pane.capabilities.gestures ?? []) {
    if (action === 'toggleEraser') continue;
    const shortcut = shortcuts()[action];
    options.push({ value: action, text: shortcut ? `${t(action)} (${shortcut})` : t(action) });
  }
  options.push({ value: 'key', text: t('pencil.key') }, { value: 'alternate', text: t('pencil.alternate') });
  return options;
}

function fillSelect(select, options) {
  select.replaceChildren(...options.map(({ value, text }) => Object.assign(element('option', { text }), { value })));
}

// ---- the defaults ----

function renderDefaults() {
  for (const gesture of gestures) {
    const binding = pane.config?.[gesture];
    const select = byId(gesture);
    if (select) {
      select.value = bindingChoice(binding);
      select.disabled = pane.readOnly;
      syncSelect(select);
    }
    const keycap = byId(`${gesture}Shortcut`);
    if (keycap) {
      const text = label(binding);
      keycap.hidden = !binding || binding.type === 'builtin';
      keycap.textContent = text;
      keycap.title = `${t(gesture)} · ${text}`;
      keycap.setAttribute('aria-label', keycap.title);
      keycap.disabled = pane.readOnly;
    }
  }
}

const editingBlocked = () => pane.readOnly || pane.pending !== null || pane.editor !== null;

function onDefaultChange(gesture) {
  const choice = byId(gesture).value;
  renderDefaults();
  if (pane.readOnly || pane.pending !== null) return;
  const current = pane.config?.[gesture];
  if (choice === 'key' || choice === 'alternate') {
    if (!pane.editor) openDefaultEditor(gesture, changeBinding(choice, current));
    return;
  }
  save({ ...copy(pane.config), [gesture]: { type: 'builtin', action: choice } });
}

// ---- the list ----

function scenarioMarkup() {
  const hint = esc(t('pencil.hint'));
  return (
    '<div class="scenario-header">' +
    `<h2 class="section-title scenario-title" title="${hint}" aria-description="${hint}">${esc(t('pencil.scenarios'))}</h2>` +
    '<div class="scenario-tabs" role="group">' +
    ['app', 'web']
      .map(
        (kind) =>
          `<button type="button" class="scenario-tab" data-group="${kind}" aria-pressed="false">` +
          `<span>${esc(t(kind === 'app' ? 'pencil.apps' : 'pencil.web'))}</span><span class="scenario-count">0</span></button>`,
      )
      .join('') +
    '</div>' +
    `<button type="button" class="scenario-add" id="scenario-add"><span class="scenario-plus" aria-hidden="true">+</span>` +
    `<span>${esc(t('pencil.add'))}</span></button>` +
    '</div>' +
    '<div class="scenario-viewport" id="scenario-viewport"><div class="scenario-table">' +
    `<div class="scenario-columns" aria-hidden="true"><span></span><span>${esc(t('squeeze'))}</span>` +
    `<span>${esc(t('doubleTap'))}</span><span></span></div>` +
    '<div class="scenario-list" id="scenario-list" role="list"></div>' +
    '</div></div>' +
    '<div class="scenario-error" id="scenario-error" role="alert" hidden></div>'
  );
}

function newRow(id) {
  const row = element('div', { className: 'scenario-row', attrs: { role: 'listitem' } });
  row.dataset.id = id;
  const edit = element('button', { className: 'scenario-edit', attrs: { type: 'button' } });
  edit.append(element('span', { className: 'scenario-name' }));
  const keycaps = gestures.map((gesture) => {
    const keycap = element('button', { className: 'pencil-keycap', attrs: { type: 'button' } });
    keycap.dataset.gesture = gesture;
    return keycap;
  });
  // The page's one switch, as the other panes draw it.
  const toggle = element('label', { className: 'switch' });
  toggle.append(
    element('input', { attrs: { type: 'checkbox', role: 'switch' } }),
    element('span', { className: 'switch-track', attrs: { 'aria-hidden': 'true' } }),
  );
  row.append(edit, ...keycaps, toggle);
  return row;
}

function drawRow(row, scenario) {
  const name = String(scenario.name ?? '');
  const where = scenario.kind === 'web' ? String(scenario.keyword ?? '') : textList(scenario.winExe).join(', ');
  row.classList.toggle('off', !scenario.enabled);
  const edit = row.querySelector('.scenario-edit');
  edit.querySelector('.scenario-name').textContent = name;
  edit.title = `${name} · ${where} · ${t('pencil.reorder', { shortcut: reorderShortcut })}`;
  edit.disabled = pane.readOnly;
  edit.draggable = !pane.readOnly;
  for (const keycap of row.querySelectorAll('.pencil-keycap')) {
    const gesture = keycap.dataset.gesture;
    const own = scenario[gesture];
    const text = own ? label(own) : t('pencil.inherit');
    const tip = own ? label(own) : `${t('pencil.inherit')} (${label(pane.config?.[gesture])})`;
    keycap.textContent = text;
    keycap.classList.toggle('inherited', !own);
    keycap.title = `${t(gesture)} · ${tip}`;
    keycap.setAttribute('aria-label', `${name} · ${keycap.title}`);
    keycap.disabled = pane.readOnly;
  }
  const toggle = row.querySelector('input[role="switch"]');
  toggle.checked = Boolean(scenario.enabled);
  toggle.disabled = pane.readOnly;
  toggle.setAttribute('aria-label', t('pencil.enable', { name }));
}

// Rows are kept by id, so focus, a running slide and the scroll position survive a render.
function renderList() {
  const list = byId('scenario-list');
  if (!list) return;
  for (const tab of document.querySelectorAll('#scenarios .scenario-tab')) {
    const kind = tab.dataset.group;
    tab.setAttribute('aria-pressed', String(kind === pane.group));
    tab.querySelector('.scenario-count').textContent = String(scenarios().filter((s) => s.kind === kind).length);
  }
  const add = byId('scenario-add');
  if (add) add.disabled = pane.readOnly;
  const existing = new Map([...list.querySelectorAll('.scenario-row')].map((row) => [row.dataset.id, row]));
  const shown = scenarios().filter((scenario) => scenario.kind === pane.group);
  let place = list.firstElementChild;
  for (const scenario of shown) {
    const id = String(scenario.id);
    const row = existing.get(id) ?? newRow(id);
    existing.delete(id);
    drawRow(row, scenario);
    if (row === place) place = place.nextElementSibling;
    else list.insertBefore(row, place);
  }
  for (const row of existing.values()) row.remove();
}

function showListMessage(text) {
  const area = byId('scenario-error');
  if (!area) return;
  area.textContent = text;
  area.hidden = text === '';
}

function showGroup(kind) {
  if (kind !== 'app' && kind !== 'web') return;
  pane.group = kind;
  renderList();
  const viewport = byId('scenario-viewport');
  if (viewport) viewport.scrollTop = 0;
}

const shownIds = () => [...byId('scenario-list').querySelectorAll('.scenario-row')].map((row) => row.dataset.id);

function saveOrder() {
  const ordered = orderScenarios(scenarios(), pane.group, shownIds());
  if (ordered.every((scenario, index) => scenario === scenarios()[index])) {
    renderList();
    return;
  }
  save({ ...copy(pane.config), scenarios: copy(ordered) });
}

const reducedMotion = () => matchMedia('(prefers-reduced-motion: reduce)').matches;

// Moves rows in the document and lets the others slide from where they were.
function moveRows(move, keep) {
  const rows = [...byId('scenario-list').querySelectorAll('.scenario-row')];
  const before = new Map(rows.map((row) => [row, row.getBoundingClientRect().top]));
  move();
  if (reducedMotion()) return;
  for (const row of rows) {
    if (row === keep) continue;
    const shift = before.get(row) - row.getBoundingClientRect().top;
    if (shift !== 0) {
      row.animate([{ transform: `translateY(${shift}px)` }, { transform: 'none' }], { duration: slideMs, easing: 'ease-out' });
    }
  }
}

function onListKey(event) {
  const edit = event.target instanceof Element ? event.target.closest('.scenario-edit') : null;
  if (!edit || !event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
  event.preventDefault();
  if (pane.readOnly) return;
  const row = edit.closest('.scenario-row');
  const sibling = event.key === 'ArrowUp' ? row.previousElementSibling : row.nextElementSibling;
  if (!sibling) return;
  moveRows(() => (event.key === 'ArrowUp' ? sibling.before(row) : sibling.after(row)), null);
  edit.focus({ preventScroll: true });
  saveOrder();
}

function onListClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  const row = target?.closest('.scenario-row');
  if (!row || target.closest('.switch')) return;
  if (editingBlocked()) return;
  const scenario = scenarios().find((entry) => String(entry.id) === row.dataset.id);
  if (scenario) openScenarioEditor(scenario, target.closest('.pencil-keycap')?.dataset.gesture);
}

function onListChange(event) {
  const toggle = event.target;
  if (!(toggle instanceof HTMLInputElement) || toggle.getAttribute('role') !== 'switch') return;
  const id = toggle.closest('.scenario-row')?.dataset.id;
  const next = copy(pane.config);
  const scenario = next?.scenarios?.find((entry) => String(entry.id) === id);
  if (!scenario) return;
  scenario.enabled = toggle.checked;
  save(next);
}

function onDragStart(event) {
  const edit = event.target instanceof Element ? event.target.closest('.scenario-edit') : null;
  if (!edit || pane.readOnly) return;
  const row = edit.closest('.scenario-row');
  pane.dragging = { row, dropped: false };
  row.classList.add('dragging');
  event.dataTransfer.setData('text/plain', row.dataset.id);
  event.dataTransfer.effectAllowed = 'move';
}

function onDragOver(event) {
  const drag = pane.dragging;
  if (!drag) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'move';
  const over = event.target instanceof Element ? event.target.closest('.scenario-row') : null;
  if (!over || over === drag.row) return;
  const rows = [...byId('scenario-list').querySelectorAll('.scenario-row')];
  const down = rows.indexOf(over) > rows.indexOf(drag.row);
  const box = over.getBoundingClientRect();
  const middle = box.top + box.height / 2;
  if (down && event.clientY > middle) moveRows(() => over.after(drag.row), drag.row);
  else if (!down && event.clientY < middle) moveRows(() => over.before(drag.row), drag.row);
}

function onDrop(event) {
  if (!pane.dragging) return;
  event.preventDefault();
  pane.dragging.dropped = true;
  saveOrder();
}

function onDragEnd() {
  const drag = pane.dragging;
  if (!drag) return;
  pane.dragging = null;
  drag.row.classList.remove('dragging');
  if (!drag.dropped) renderList();
}

// ---- saving ----

function setFormBusy(busy) {
  const form = byId('editor-form');
  if (!form || !pane.editor) return;
  form.inert = busy;
  byId('editor-save').textContent = t(busy ? 'pencil.saving' : 'pencil.save');
  byId('editor-cancel').disabled = busy;
  validate();
  // An inert form gives up the focus; it comes back to the dialog with the form.
  if (!busy && !form.contains(document.activeElement)) (byId('editor-save').disabled ? byId('editor-cancel') : byId('editor-save')).focus();
}

function save(next) {
  if (pane.pending !== null || pane.readOnly) {
    renderDefaults();
    renderList();
    return;
  }
  const id = nextId();
  pane.pending = id;
  showMessage('');
  setFormBusy(true);
  pane.timer = setTimeout(() => pencilEvent('pencilSaved', { id, saved: false }), saveTimeoutMs);
  postNative('savePencilShortcuts', {
    id,
    revision: pane.editor ? pane.editor.revision : pane.revision,
    config: copy(next),
  });
}

function onSaved(data) {
  if (pane.pending === null) return;
  if (data?.id !== undefined && String(data.id) !== pane.pending) return;
  clearTimeout(pane.timer);
  pane.timer = null;
  pane.pending = null;
  setFormBusy(false);
  if (data?.saved === true) {
    closeEditor();
    return;
  }
  renderDefaults();
  renderList();
  validate();
  showMessage(t('pencil.saveError'));
}

function showMessage(text) {
  if (pane.editor) {
    const area = byId('editor-error');
    area.textContent = text;
    area.hidden = text === '';
    if (text !== '') return;
  }
  showListMessage(text === '' && pane.readOnly ? t('pencil.loadError') : text);
}

// ---- the editor ----

function editorMarkup() {
  return (
    '<form class="editor-form" id="editor-form" novalidate>' +
    '<h2 class="editor-title" id="editor-title"></h2>' +
    '<div class="editor-match" id="editor-match"></div>' +
    '<div class="editor-bindings" id="editor-bindings"></div>' +
    '<div class="editor-error" id="editor-error" role="alert" hidden></div>' +
    '<div class="editor-footer"><div class="editor-tools" id="editor-tools"></div>' +
    `<button type="button" class="editor-button" id="editor-cancel">${esc(t('cancel'))}</button>` +
    `<button type="submit" class="editor-button primary" id="editor-save">${esc(t('pencil.save'))}</button></div>` +
    '</form>'
  );
}

function newScenario(kind) {
  const id = [...crypto.getRandomValues(new Uint32Array(4))].join('-');
  const scenario = { id, name: '', kind, enabled: true, macBundle: [], winExe: [] };
  if (kind === 'web') scenario.keyword = '';
  return scenario;
}

function startEditor(editor) {
  pane.editor = { ...editor, id: nextId(), revision: pane.revision, apps: [], candidates: [] };
  byId('editor-error').hidden = true;
  byId('editor-error').textContent = '';
  byId('editor-save').textContent = t('pencil.save');
  byId('editor-cancel').disabled = false;
  byId('editor-form').inert = false;
  buildMatch();
  showEditor();
  if (pane.editor?.kind === 'app' && !pane.editor.isDefault) postNative('runningApps', { id: pane.editor.id });
}

function openDefaultEditor(gesture, binding) {
  if (pane.readOnly || pane.pending !== null) return;
  startEditor({ gesture, draft: { [gesture]: binding }, kind: null, isDefault: false, isNew: false, focus: gesture });
}

function openScenarioEditor(scenario, focus) {
  if (pane.readOnly || pane.pending !== null) return;
  startEditor({
    gesture: null,
    draft: copy(scenario),
    kind: scenario.kind,
    isDefault: isCatalogDefault(scenario),
    isNew: false,
    focus,
  });
}

function openNewScenario() {
  if (editingBlocked()) return;
  startEditor({ gesture: null, draft: newScenario(pane.group), kind: pane.group, isDefault: false, isNew: true, focus: null });
}

const editorGestures = () => (pane.editor.gesture ? [pane.editor.gesture] : gestures);

function showEditor() {
  renderBindings();
  validate();
  const dialog = byId('pencil-editor');
  dialog.showModal();
  postNative('pencilDialog', { open: true });
  const focus = pane.editor.focus;
  if (focus) byId(`binding-${focus}`)?.focus();
}

function field(id, text, value, { placeholder } = {}) {
  const row = element('div', { className: 'editor-field' });
  const caption = element('label', { text, attrs: { for: id } });
  const input = element('input', { id, attrs: { type: 'text', maxlength: '256', required: '', autocomplete: 'off', spellcheck: 'false' } });
  if (placeholder) input.placeholder = placeholder;
  input.value = value;
  row.append(caption, input);
  return row;
}

function buildMatch() {
  const editor = pane.editor;
  const match = byId('editor-match');
  const tools = byId('editor-tools');
  match.replaceChildren();
  tools.replaceChildren();
  const title = byId('editor-title');
  if (editor.gesture) {
    title.textContent = t(editor.gesture);
    return;
  }
  if (editor.isDefault) {
    title.textContent = editor.draft.name;
    const restore = element('button', { className: 'editor-button', id: 'editor-restore', text: t('pencil.restore'), attrs: { type: 'button' } });
    tools.append(restore);
    return;
  }
  title.textContent = t(editor.isNew ? 'pencil.add' : 'pencil.edit');
  if (editor.kind === 'app') {
    const row = element('div', { className: 'editor-field' });
    const chooser = element('select', { id: 'editor-app', attrs: { 'aria-label': t('pencil.apps') } });
    const browse = element('button', { className: 'editor-button', id: 'editor-browse', text: t('pencil.browse'), attrs: { type: 'button' } });
    row.append(element('label', { text: t('pencil.apps'), attrs: { for: 'editor-app' } }), chooser, browse);
    match.append(row, field('editor-name', t('pencil.name'), editor.draft.name));
    match.append(element('div', { className: 'editor-identity', id: 'editor-identity' }));
    buildChooser();
    refreshIdentity();
  } else {
    match.append(field('editor-name', t('pencil.name'), editor.draft.name));
    match.append(field('editor-keyword', t('pencil.keyword'), editor.draft.keyword ?? '', { placeholder: 'Excalidraw' }));
  }
  if (!editor.isNew) {
    tools.append(element('button', { className: 'editor-button warning', id: 'editor-delete', text: t('pencil.delete'), attrs: { type: 'button' } }));
  }
}

function buildChooser() {
  const editor = pane.editor;
  const chooser = byId('editor-app');
  if (!chooser) return;
  const first = element('option', { text: editor.draft.name || t('pencil.choose') });
  first.value = '';
  first.disabled = textList(editor.draft.winExe).length === 0;
  const templates = (pane.catalog.templates ?? []).filter((entry) => entry.kind === 'app' && textList(entry.winExe).length > 0);
  editor.candidates = [...templates, ...editor.apps];
  const groups = [];
  let position = 0;
  for (const [text, entries] of [[t('pencil.templates'), templates], [t('pencil.running'), editor.apps]]) {
    if (entries.length === 0) continue;
    const group = element('optgroup');
    group.label = text;
    for (const entry of entries) {
      const option = element('option', { text: String(entry.name ?? '') });
      option.value = String(position);
      position += 1;
      group.append(option);
    }
    groups.push(group);
  }
  chooser.replaceChildren(first, ...groups);
  chooser.selectedIndex = 0;
  syncSelect(chooser);
}

function refreshIdentity() {
  const line = byId('editor-identity');
  if (line) line.textContent = textList(pane.editor.draft.winExe).join(', ');
}

function showEditorMessage(text) {
  const area = byId('editor-error');
  area.textContent = text;
  area.hidden = text === '';
}

// A template brings its bindings; a running or picked application only names the scenario.
function chooseCandidate(candidate) {
  const editor = pane.editor;
  if (!candidate || typeof candidate.name !== 'string' || candidate.name === '') {
    showEditorMessage(t('pencil.appError'));
    return;
  }
  showEditorMessage('');
  const draft = editor.draft;
  draft.macBundle = textList(candidate.macBundle);
  draft.winExe = textList(candidate.winExe);
  draft.name = candidate.name;
  const name = byId('editor-name');
  if (name) name.value = candidate.name;
  refreshIdentity();
  const chooser = byId('editor-app');
  if (candidate.kind === 'app') {
    for (const gesture of gestures) {
      if (candidate[gesture]) draft[gesture] = copy(candidate[gesture]);
      else delete draft[gesture];
    }
  } else if (chooser) {
    const first = chooser.options[0];
    first.textContent = candidate.name;
    first.disabled = false;
    chooser.selectedIndex = 0;
  }
  if (chooser) {
    chooser.options[0].disabled = draft.winExe.length === 0;
    syncSelect(chooser);
  }
  renderBindings();
  validate();
}

function renderBindings() {
  const editor = pane.editor;
  const area = byId('editor-bindings');
  area.replaceChildren();
  for (const gesture of editorGestures()) {
    const blockLabel = editor.gesture ? t('pencil.action') : t(gesture);
    const binding = editor.draft[gesture];
    const block = element('div', { className: 'binding-block' });
    block.dataset.gesture = gesture;
    const line = element('div', { className: 'binding-line' });
    const select = element('select', { id: `binding-${gesture}` });
    fillSelect(select, choiceOptions(editor.gesture ? undefined : pane.config?.[gesture]));
    select.value = bindingChoice(binding);
    line.append(element('label', { text: blockLabel, attrs: { for: select.id } }), select);
    block.append(line);
    if (hasChordSlots(binding)) {
      const keys = element('div', { className: 'binding-keys' });
      binding.keys.forEach((chord, slot) => {
        if (slot > 0) keys.append(element('span', { className: 'binding-arrow', text: '↔', attrs: { 'aria-hidden': 'true' } }));
        const text = chord ? chordLabel(chord) : t('pencil.record');
        const button = element('button', { className: 'record-key', text, attrs: { type: 'button' } });
        button.dataset.gesture = gesture;
        button.dataset.slot = String(slot);
        button.classList.toggle('empty', !chord);
        button.setAttribute('aria-label', `${blockLabel} ${slot + 1} · ${text}`);
        keys.append(button);
      });
      block.append(keys);
    }
    area.append(block);
  }
  syncSelect(area);
}

function validate() {
  const editor = pane.editor;
  const saveButton = byId('editor-save');
  if (!editor || !saveButton) return;
  const draft = editor.draft;
  let blocked = pane.pending !== null || pane.recording !== null;
  for (const gesture of editorGestures()) {
    const binding = draft[gesture];
    if (hasChordSlots(binding) && binding.keys.some((chord) => !chord)) blocked = true;
  }
  if (!editor.gesture) {
    if (String(draft.name ?? '').trim() === '') blocked = true;
    if (editor.kind === 'web' && String(draft.keyword ?? '').trim() === '') blocked = true;
    if (editor.kind === 'app' && textList(draft.winExe).length === 0) blocked = true;
  }
  saveButton.disabled = blocked;
}

function onEditorSubmit(event) {
  event.preventDefault();
  const editor = pane.editor;
  if (!editor || pane.recording || byId('editor-save').disabled) return;
  const next = copy(pane.config);
  if (editor.gesture) {
    next[editor.gesture] = copy(editor.draft[editor.gesture]);
  } else {
    const scenario = copy(editor.draft);
    scenario.name = scenario.name.trim();
    if (scenario.kind === 'web') scenario.keyword = String(scenario.keyword ?? '').trim();
    const place = next.scenarios.findIndex((entry) => entry.id === scenario.id);
    if (place >= 0) next.scenarios[place] = scenario;
    else next.scenarios.unshift(scenario);
  }
  save(next);
}

function closeEditor() {
  if (!pane.editor) return;
  stopRecording();
  const dialog = byId('pencil-editor');
  const wasOpen = dialog.open;
  if (wasOpen) dialog.close();
  for (const id of ['editor-title', 'editor-match', 'editor-bindings', 'editor-tools', 'editor-error']) byId(id).replaceChildren();
  byId('editor-error').hidden = true;
  pane.editor = null;
  pane.paused = false;
  if (wasOpen) postNative('pencilDialog', { open: false });
}

function cancelEditor() {
  if (pane.pending === null) closeEditor();
}

function onEditorClick(event) {
  const button = event.target instanceof Element ? event.target.closest('button') : null;
  if (!button || button.disabled || !pane.editor) return;
  if (button.id === 'editor-cancel') cancelEditor();
  else if (button.classList.contains('record-key')) onRecordClick(button);
  else if (button.id === 'editor-browse') postNative('pickApp', { id: pane.editor.id });
  else if (button.id === 'editor-restore') restoreDefault();
  else if (button.id === 'editor-delete') deleteScenario();
}

function restoreDefault() {
  const editor = pane.editor;
  const entry = (pane.catalog.defaults ?? []).find((item) => item.id === editor.draft.id && item.kind === editor.draft.kind);
  if (!entry) return;
  stopRecording();
  editor.draft = copy(entry);
  renderBindings();
  validate();
}

function deleteScenario() {
  const id = pane.editor.draft.id;
  confirmRemoval(t('pencil.deleteConfirm', { name: pane.editor.draft.name }), t('pencil.delete'), () => {
    const next = copy(pane.config);
    next.scenarios = next.scenarios.filter((entry) => entry.id !== id);
    save(next);
  });
}

function onEditorInput(event) {
  const editor = pane.editor;
  const target = event.target;
  if (!editor || !(target instanceof HTMLInputElement)) return;
  if (target.id === 'editor-name') editor.draft.name = target.value;
  else if (target.id === 'editor-keyword') editor.draft.keyword = target.value;
  else return;
  if (target.id === 'editor-name' && byId('editor-app') && textList(editor.draft.winExe).length > 0) {
    byId('editor-app').options[0].textContent = target.value || t('pencil.choose');
    syncSelect(byId('editor-app'));
  }
  validate();
}

function onEditorChange(event) {
  const editor = pane.editor;
  const target = event.target;
  if (!editor || !(target instanceof HTMLSelectElement)) return;
  if (target.id === 'editor-app') {
    if (target.value !== '') chooseCandidate(editor.candidates[Number(target.value)]);
    return;
  }
  const gesture = target.id.startsWith('binding-') ? target.id.slice('binding-'.length) : null;
  if (!gesture || !editorGestures().includes(gesture)) return;
  stopRecording();
  const binding = changeBinding(target.value, editor.draft[gesture]);
  if (binding === undefined) delete editor.draft[gesture];
  else editor.draft[gesture] = binding;
  renderBindings();
  validate();
  byId(`binding-${gesture}`)?.focus();
}

function onEditorKey(event) {
  event.stopPropagation();
  if (pane.recording) event.preventDefault();
}

// Escape is looked at before an open drop-down takes it, so that it closes the list and not the editor.
function onEditorEscape(event) {
  if (event.key !== 'Escape') return;
  const menuOpen = Boolean(document.querySelector('.select-menu'));
  event.preventDefault();
  if (!menuOpen) cancelEditor();
}

// ---- recording ----

function onRecordClick(button) {
  if (pane.recording?.button === button) {
    stopRecording();
    return;
  }
  stopRecording();
  const id = nextId();
  pane.recording = {
    id,
    gesture: button.dataset.gesture,
    slot: Number(button.dataset.slot),
    button,
    text: button.textContent,
    label: button.getAttribute('aria-label'),
  };
  button.classList.add('recording');
  button.textContent = t('pencil.listening');
  button.removeAttribute('aria-label');
  button.focus();
  validate();
  postNative('recordShortcut', { id });
}

function stopRecording() {
  const recording = pane.recording;
  if (!recording) return;
  pane.recording = null;
  recording.button.textContent = recording.text;
  if (recording.label !== null) recording.button.setAttribute('aria-label', recording.label);
  recording.button.classList.remove('recording');
  postNative('stopRecording');
  validate();
}

const isChord = (chord) =>
  chord && typeof chord === 'object' && typeof chord.code === 'string' && chord.code !== '' && Array.isArray(chord.mods);

function onRecorded(data) {
  const recording = pane.recording;
  if (!recording || !pane.editor || String(data?.id) !== recording.id) return;
  pane.recording = null;
  const binding = pane.editor.draft[recording.gesture];
  if (isChord(data.chord) && hasChordSlots(binding)) {
    binding.keys[recording.slot] = { code: data.chord.code, mods: data.chord.mods.map(String) };
  }
  renderBindings();
  validate();
  byId('editor-bindings')
    .querySelector(`.binding-block[data-gesture="${CSS.escape(recording.gesture)}"] .record-key[data-slot="${recording.slot}"]`)
    ?.focus();
}

// ---- pairing ----

function pauseForPairing() {
  const dialog = byId('pencil-editor');
  if (!pane.editor || !dialog?.open) return false;
  stopRecording();
  pane.paused = true;
  dialog.close();
  postNative('pencilDialog', { open: false });
  return true;
}

function resumeAfterPairing() {
  if (!pane.paused) return false;
  pane.paused = false;
  if (!pane.editor) return false;
  byId('pencil-editor').showModal();
  postNative('pencilDialog', { open: true });
  return true;
}

// ---- what the frame calls ----

export function confirmRemoval(message, action, remove) {
  byId('confirm-removal')?.close();
  const dialog = element('dialog', { className: 'confirm-dialog', id: 'confirm-removal', attrs: { 'aria-labelledby': 'removal-title' } });
  const heading = element('h2', { id: 'removal-title', className: 'removal-title', text: message });
  const actions = element('div', { className: 'dialog-actions' });
  const cancel = element('button', { text: t('cancel'), attrs: { type: 'button' } });
  const confirm = element('button', { className: 'warning', text: action, attrs: { type: 'button' } });
  actions.append(cancel, confirm);
  dialog.append(heading, actions);
  cancel.addEventListener('click', () => dialog.close());
  confirm.addEventListener('click', () => {
    dialog.close();
    remove();
  });
  dialog.addEventListener('keydown', (event) => event.stopPropagation());
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
}

export function initPencil(snapshot) {
  const capabilities = snapshot?.capabilities ?? {};
  pane.capabilities = {
    gestures: Array.isArray(capabilities.gestures) ? capabilities.gestures : [],
    shortcuts: capabilities.shortcuts && typeof capabilities.shortcuts === 'object' ? capabilities.shortcuts : {},
  };
  const catalog = snapshot?.pencilCatalog ?? {};
  pane.catalog = {
    defaults: Array.isArray(catalog.defaults) ? catalog.defaults : [],
    templates: Array.isArray(catalog.templates) ? catalog.templates : [],
  };
  for (const gesture of gestures) {
    const select = byId(gesture);
    if (!select) continue;
    select.removeAttribute('data-setting');
    fillSelect(select, choiceOptions());
    select.addEventListener('change', () => onDefaultChange(gesture));
    const keycap = element('button', { className: 'pencil-keycap', id: `${gesture}Shortcut`, attrs: { type: 'button' } });
    keycap.hidden = true;
    keycap.addEventListener('click', () => {
      if (!editingBlocked()) openDefaultEditor(gesture, copy(pane.config?.[gesture]));
    });
    (select.closest('.select-wrap') ?? select).before(keycap);
  }
  const gesturesSection = byId('doubleTap')?.closest('section');
  const section = element('section', { className: 'section-group', id: 'scenarios' });
  section.innerHTML = scenarioMarkup();
  if (gesturesSection) gesturesSection.after(section);
  else byId('pencil')?.append(section);
  for (const tab of section.querySelectorAll('.scenario-tab')) tab.addEventListener('click', () => showGroup(tab.dataset.group));
  byId('scenario-add').addEventListener('click', openNewScenario);
  const list = byId('scenario-list');
  list.addEventListener('click', onListClick);
  list.addEventListener('change', onListChange);
  list.addEventListener('keydown', onListKey);
  list.addEventListener('dragstart', onDragStart);
  list.addEventListener('dragover', onDragOver);
  list.addEventListener('drop', onDrop);
  list.addEventListener('dragend', onDragEnd);

  const dialog = element('dialog', { className: 'pencil-editor', id: 'pencil-editor', attrs: { 'aria-labelledby': 'editor-title' } });
  dialog.innerHTML = editorMarkup();
  document.body.append(dialog);
  byId('editor-form').addEventListener('submit', onEditorSubmit);
  dialog.addEventListener('click', onEditorClick);
  dialog.addEventListener('input', onEditorInput);
  dialog.addEventListener('change', onEditorChange);
  dialog.addEventListener('keydown', onEditorEscape, true);
  dialog.addEventListener('keydown', onEditorKey);
  // Escape while the focus is outside the form (the page's body after a save) reaches the dialog as `cancel`.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    cancelEditor();
  });
  dialog.addEventListener('pointerdown', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (pane.recording && !target?.closest('.record-key')) stopRecording();
  });
  window.addEventListener('blur', stopRecording);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) stopRecording();
  });
}

export function renderPencil(settings) {
  if (!settings || settings.pencilRevision === pane.revision) return;
  pane.config = settings.pencilShortcuts ?? { version: 2, scenarios: [] };
  pane.revision = settings.pencilRevision;
  pane.readOnly = settings.pencilLoadFailed === true;
  renderDefaults();
  renderList();
  if (pane.readOnly) showListMessage(t('pencil.loadError'));
}

export function pencilEvent(event, data) {
  switch (event) {
    case 'pencilSaved':
      onSaved(data);
      return undefined;
    case 'shortcutRecorded':
      onRecorded(data);
      return undefined;
    case 'pickedApp':
      if (pane.editor && pane.editor.kind === 'app' && String(data?.id) === pane.editor.id) chooseCandidate(data);
      return undefined;
    case 'runningApps':
      if (pane.editor && pane.editor.kind === 'app' && String(data?.id) === pane.editor.id) {
        pane.editor.apps = Array.isArray(data.apps) ? data.apps.filter((app) => app && typeof app === 'object') : [];
        buildChooser();
      }
      return undefined;
    case 'navigatePane':
      if (data?.pane !== 'pencil') cancelEditor();
      return undefined;
    case 'pauseForPairing':
      return pauseForPairing();
    case 'resumeAfterPairing':
      return resumeAfterPairing();
    default:
      return undefined;
  }
}

// The search's entries: one per scenario, found by name or keyword and revealed on its kind's tab.
export function pencilSearchEntries() {
  return scenarios().map((scenario) => ({
    title: String(scenario.name ?? ''),
    keyword: scenario.kind === 'web' ? String(scenario.keyword ?? '') : textList(scenario.winExe).join(' '),
    id: scenario.id,
    kind: scenario.kind,
  }));
}
