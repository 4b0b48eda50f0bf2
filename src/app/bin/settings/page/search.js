// The settings search: a popover under the header that finds panes, Pencil scenarios and the rows of every
// pane, hidden panes included, and jumps to the one chosen.
import { t } from './i18n.js';
import { PANES, revealTarget, switchPane, syncDragExclusions } from './navigation.js';

const rowSelector = '.row, summary, .pressure-control, [data-search], section';
const textSelector = '.section-title, .row-label, .row-hint, summary, [data-search]';

let options = { scenarios: () => [] };
let entries = [];
let shown = [];
let selected = 0;
let started = false;

const byId = (id) => document.getElementById(id);
const popover = () => byId('quick-search-popover');
const input = () => byId('quick-search-input');
const button = () => byId('topSearchBtn');
const isOpen = () => Boolean(popover() && !popover().hidden);

const textOf = (element) =>
  (element.dataset.search ?? element.textContent ?? '').replace(/\s+/g, ' ').trim();

// Hidden panes are searched; what is hidden or inert inside a pane is not.
function excluded(element, pane) {
  for (let node = element; node && node !== pane; node = node.parentElement) {
    if (node.hidden || node.hasAttribute('inert')) return true;
  }
  return false;
}

function paneRows(paneId) {
  const pane = byId(paneId);
  if (!pane) return [];
  const rows = new Map();
  for (const element of pane.querySelectorAll(textSelector)) {
    if (excluded(element, pane)) continue;
    const text = textOf(element);
    if (!text) continue;
    // The pane is itself a section; a text outside any row of it stands for itself.
    let row = element.closest(rowSelector);
    if (!row || row === pane || !pane.contains(row)) row = element;
    let entry = rows.get(row);
    if (!entry) {
      entry = { pane: paneId, title: '', fromLabel: false, fromSection: false, keywords: [], row };
      rows.set(row, entry);
    }
    if (element.matches('.section-title') && !entry.fromSection) {
      entry.title = text;
      entry.fromSection = true;
    } else if (!entry.fromSection && element.matches('.row-label') && !entry.fromLabel) {
      entry.title = text;
      entry.fromLabel = true;
    } else if (!entry.title) {
      entry.title = text;
    }
    entry.keywords.push(text);
  }
  return [...rows.values()].map(({ pane: id, title, keywords, row }) => ({
    pane: id,
    title,
    keywords: keywords.join(' ').toLowerCase(),
    row,
  }));
}

// The index is built afresh for every search, so it always matches what the panes show now.
export function buildIndex() {
  const index = PANES.map((pane) => ({ pane, title: t(pane), keywords: pane, row: null, paneEntry: true }));
  for (const scenario of options.scenarios?.() ?? []) {
    if (!scenario || typeof scenario.title !== 'string' || scenario.title === '') continue;
    index.push({
      pane: 'pencil',
      title: scenario.title,
      keywords: String(scenario.keyword ?? '').toLowerCase(),
      row: null,
      scenario,
    });
  }
  for (const pane of PANES) index.push(...paneRows(pane));
  return index;
}

// Exact titles first, then titles that contain the query, then keyword matches; ties keep index order.
export function scoreEntries(index, query) {
  const wanted = String(query ?? '').trim().toLowerCase();
  if (wanted === '') return index.filter((entry) => entry.paneEntry);
  const scored = [];
  index.forEach((entry, position) => {
    const title = entry.title.toLowerCase();
    let score = -1;
    if (title === wanted) score = 0;
    else if (title.includes(wanted)) score = 1;
    else if (entry.keywords.includes(wanted)) score = 2;
    if (score >= 0) scored.push({ entry, score, position });
  });
  scored.sort((a, b) => a.score - b.score || a.position - b.position);
  return scored.map(({ entry }) => entry);
}

function renderResults(keep) {
  const list = byId('quick-search-results');
  if (!list) return;
  entries = buildIndex();
  shown = scoreEntries(entries, input()?.value);
  selected = 0;
  if (keep) {
    const again = shown.findIndex((entry) => entry.pane === keep.pane && entry.title === keep.title);
    if (again >= 0) selected = again;
  }
  list.replaceChildren();
  if (shown.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.textContent = t('search.empty');
    list.append(empty);
    input()?.removeAttribute('aria-activedescendant');
    return;
  }
  shown.forEach((entry, position) => {
    const item = document.createElement('li');
    item.id = `quick-search-result-${position}`;
    item.setAttribute('role', 'option');
    const title = document.createElement('span');
    title.className = 'result-title';
    title.textContent = entry.title;
    const pane = document.createElement('span');
    pane.className = 'result-pane';
    pane.textContent = t(entry.pane);
    item.append(title, pane);
    item.addEventListener('mousemove', () => select(position));
    item.addEventListener('click', () => jump(entry));
    list.append(item);
  });
  select(selected);
}

function select(position) {
  const list = byId('quick-search-results');
  if (!list || shown.length === 0) return;
  selected = ((position % shown.length) + shown.length) % shown.length;
  list.querySelectorAll('[role="option"]').forEach((item, index) => {
    item.classList.toggle('selected', index === selected);
    item.setAttribute('aria-selected', String(index === selected));
  });
  const item = byId(`quick-search-result-${selected}`);
  input()?.setAttribute('aria-activedescendant', item?.id ?? '');
  item?.scrollIntoView({ block: 'nearest' });
}

function scenarioRow(scenario) {
  const group = scenario.group ?? scenario.kind;
  if (group) document.querySelector(`#pencil [data-group="${CSS.escape(String(group))}"]`)?.click();
  if (scenario.id === undefined) return null;
  return document.querySelector(`#pencil .scenario-row[data-id="${CSS.escape(String(scenario.id))}"]`);
}

function jump(entry) {
  closeSearch(false);
  if (entry.paneEntry) {
    switchPane(entry.pane);
    return;
  }
  switchPane(entry.pane);
  revealTarget(entry.scenario ? scenarioRow(entry.scenario) : entry.row);
}

export function openSearch() {
  const box = popover();
  if (!box || isOpen()) return;
  box.hidden = false;
  button()?.setAttribute('aria-expanded', 'true');
  if (input()) input().value = '';
  renderResults(null);
  input()?.focus();
  syncDragExclusions();
}

export function closeSearch(focusButton = false) {
  if (!isOpen()) return;
  popover().hidden = true;
  button()?.setAttribute('aria-expanded', 'false');
  if (focusButton) button()?.focus();
  syncDragExclusions();
}

// A new snapshot may change what the panes show; an open search is run again with the same query.
export function refreshSearch() {
  if (!isOpen()) return;
  renderResults(shown[selected] ?? null);
}

const dialogOpen = () => Boolean(document.querySelector('dialog[open]'));

export function initSearch(given = {}) {
  options = { ...options, ...given };
  const label = `${t('search.title')} (Ctrl+K)`;
  const trigger = button();
  if (trigger) {
    trigger.title = label;
    trigger.setAttribute('aria-label', label);
  }
  if (input()) {
    input().placeholder = t('search.placeholder');
    input().setAttribute('aria-label', t('search.title'));
  }
  if (started) return;
  started = true;
  trigger?.addEventListener('click', () => (isOpen() ? closeSearch(false) : openSearch()));
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey && (event.code === 'KeyK' || event.code === 'KeyF')) {
      if (dialogOpen() || event.isComposing) return;
      event.preventDefault();
      if (isOpen()) {
        input().value = '';
        renderResults(null);
        input().focus();
      } else openSearch();
      return;
    }
    if (!isOpen()) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      closeSearch(true);
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      select(selected + (event.key === 'ArrowDown' ? 1 : -1));
    } else if (event.key === 'Enter' && !event.isComposing && event.target === input()) {
      event.preventDefault();
      if (shown[selected]) jump(shown[selected]);
    }
  });
  input()?.addEventListener('input', () => renderResults(null));
  const outside = (event) => {
    if (!isOpen()) return;
    const target = event.target;
    if (target instanceof Node && (popover().contains(target) || trigger?.contains(target))) return;
    closeSearch(false);
  };
  document.addEventListener('pointerdown', outside, true);
  document.addEventListener('click', outside, true);
  document.addEventListener('focusin', outside, true);
  window.addEventListener('blur', () => closeSearch(false));
}
