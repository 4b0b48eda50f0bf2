// Drop-down lists drawn by the page: the select element stays (focus, form state, its label, change events) and
// is laid invisibly over a trigger that shows its choice; the list opens as our own menu, placed to fit the pane.
import { renderIcon } from './icons.js';

const menuMaxWidth = 420;
const menuMaxHeight = 300;
const roomMargin = 13;
const sideInset = 8;
const gap = 5;
// Presses on these keep their own default action when they close a menu.
const keepsDefault = 'input, button, select, summary, label, [tabindex], a[href], textarea';

const wrapped = new WeakSet();
let open = null; // { select, menu, highlight, observer }

const optionsOf = (select) => [...select.options];
const enabledPositions = (select) =>
  optionsOf(select).flatMap((option, position) => (option.disabled || option.parentElement?.disabled ? [] : [position]));

function refreshTrigger(select) {
  const wrap = select.parentElement;
  if (!wrap?.classList.contains('select-wrap')) return;
  const label = wrap.querySelector('.select-label');
  const chosen = select.selectedOptions[0];
  const text = chosen ? chosen.textContent : '';
  if (label) label.textContent = text;
  wrap.title = text;
  wrap.classList.toggle('disabled', select.disabled);
}

function wrap(select) {
  if (wrapped.has(select)) return;
  wrapped.add(select);
  const box = document.createElement('span');
  box.className = 'select-wrap';
  const label = document.createElement('span');
  label.className = 'select-label';
  const chevron = document.createElement('span');
  chevron.className = 'select-chevron';
  renderIcon(chevron, 'chevron-down');
  select.replaceWith(box);
  box.append(label, chevron, select);
  box.addEventListener('click', (event) => {
    event.preventDefault();
    if (select.disabled) return;
    select.focus();
    if (open?.select === select) closeMenu();
    else openMenu(select);
  });
  // The select itself takes no pointer presses; the trigger does.
  select.addEventListener('mousedown', (event) => event.preventDefault());
  select.addEventListener('keydown', (event) => onKey(select, event));
  select.addEventListener('change', () => refreshTrigger(select));
  select.addEventListener('blur', () => {
    if (open?.select === select) closeMenu();
  });
}

function availableArea(select) {
  const dialog = select.closest('dialog');
  const area = (dialog ?? document.getElementById('pane-scroll') ?? document.body).getBoundingClientRect();
  return { left: area.left + sideInset, right: area.right - sideInset, top: area.top, bottom: area.bottom, dialog };
}

function place(select, menu) {
  const trigger = select.parentElement.getBoundingClientRect();
  const area = availableArea(select);
  const available = Math.max(0, area.right - area.left);
  const widest = Math.min(available, menuMaxWidth);
  const width = trigger.width > widest ? trigger.width : Math.min(Math.max(trigger.width, menu.scrollWidth), widest);
  menu.style.width = `${Math.round(width)}px`;
  menu.style.maxHeight = '';
  const below = innerHeight - trigger.bottom - gap - roomMargin;
  const above = trigger.top - Math.max(0, document.getElementById('pane-scroll')?.getBoundingClientRect().top ?? 0) - gap - roomMargin;
  const natural = menu.scrollHeight;
  const upwards = natural > below && above > below;
  let height = Math.min(natural, menuMaxHeight, Math.max(0, upwards ? above : below));
  // Cut so that the last visible option is whole.
  const items = [...menu.children];
  let fitted = 0;
  const padding = parseFloat(getComputedStyle(menu).paddingTop) + parseFloat(getComputedStyle(menu).paddingBottom);
  for (const item of items) {
    const bottom = item.offsetTop + item.offsetHeight + padding / 2;
    if (bottom <= height) fitted = bottom;
  }
  if (fitted > 0 && fitted < natural) height = fitted;
  menu.style.maxHeight = `${Math.round(height)}px`;
  const left = Math.max(area.left, Math.min(trigger.right - width, area.right - width));
  menu.style.left = `${Math.round(left)}px`;
  menu.style.top = `${Math.round(upwards ? trigger.top - gap - height : trigger.bottom + gap)}px`;
  menu.classList.toggle('upwards', upwards);
}

function buildMenu(select) {
  const menu = open.menu;
  menu.replaceChildren();
  let group = null;
  optionsOf(select).forEach((option, position) => {
    const parent = option.parentElement;
    if (parent?.tagName === 'OPTGROUP' && parent !== group) {
      group = parent;
      const title = document.createElement('li');
      title.className = 'select-group';
      title.setAttribute('role', 'presentation');
      title.textContent = parent.label;
      menu.append(title);
    }
    const item = document.createElement('li');
    item.className = 'select-option';
    item.setAttribute('role', 'option');
    item.dataset.position = String(position);
    item.setAttribute('aria-selected', String(option.selected));
    const disabled = option.disabled || Boolean(parent?.disabled);
    if (disabled) item.setAttribute('aria-disabled', 'true');
    const check = document.createElement('span');
    check.className = 'select-check';
    renderIcon(check, 'check');
    const text = document.createElement('span');
    text.textContent = option.textContent;
    item.append(check, text);
    item.addEventListener('mousedown', (event) => event.preventDefault());
    item.addEventListener('mousemove', () => !disabled && highlight(position));
    item.addEventListener('click', () => !disabled && choose(position));
    menu.append(item);
  });
  highlight(open.highlight);
  place(select, menu);
}

function highlight(position) {
  if (!open) return;
  open.highlight = position;
  for (const item of open.menu.querySelectorAll('.select-option')) {
    const on = Number(item.dataset.position) === position;
    item.classList.toggle('highlighted', on);
    if (on) item.scrollIntoView({ block: 'nearest' });
  }
}

function openMenu(select) {
  closeMenu();
  const menu = document.createElement('ul');
  menu.className = 'select-menu';
  menu.setAttribute('role', 'listbox');
  const enabled = enabledPositions(select);
  const start = enabled.includes(select.selectedIndex) ? select.selectedIndex : (enabled[0] ?? -1);
  open = { select, menu, highlight: start, observer: null };
  (select.closest('dialog') ?? document.body).append(menu);
  select.setAttribute('aria-expanded', 'true');
  buildMenu(select);
  // Options, the selection or the disabled state changing while the menu is open.
  open.observer = new MutationObserver(() => {
    if (!open || open.select !== select) return;
    if (select.disabled || select.getClientRects().length === 0) closeMenu();
    else {
      buildMenu(select);
      refreshTrigger(select);
    }
  });
  open.observer.observe(select, { attributes: true, childList: true, subtree: true, characterData: true });
  select.closest('dialog')?.addEventListener('close', closeMenu, { once: true });
}

export function closeMenu() {
  if (!open) return;
  const { select, menu, observer } = open;
  open = null;
  observer?.disconnect();
  menu.remove();
  select.setAttribute('aria-expanded', 'false');
}

function choose(position) {
  if (!open) return;
  const select = open.select;
  closeMenu();
  select.focus();
  if (select.selectedIndex === position) return;
  select.selectedIndex = position;
  refreshTrigger(select);
  select.dispatchEvent(new Event('input', { bubbles: true }));
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

function onKey(select, event) {
  const isOpenHere = open?.select === select;
  if (event.key === 'Tab') {
    if (isOpenHere) closeMenu();
    return;
  }
  const opening = ['ArrowDown', 'ArrowUp', 'Enter', ' ', 'Escape', 'Home', 'End', 'F4'];
  if (!isOpenHere) {
    if (!opening.includes(event.key) || select.disabled) return;
    event.preventDefault();
    if (event.key === 'Escape') return;
    openMenu(select);
    return;
  }
  const enabled = enabledPositions(select);
  const at = enabled.indexOf(open.highlight);
  switch (event.key) {
    case 'Escape':
    case 'F4':
      closeMenu();
      break;
    case 'Enter':
    case ' ':
      if (open.highlight >= 0) choose(open.highlight);
      break;
    case 'ArrowDown':
      highlight(enabled[Math.min(enabled.length - 1, at + 1)] ?? open.highlight);
      break;
    case 'ArrowUp':
      highlight(enabled[Math.max(0, at - 1)] ?? open.highlight);
      break;
    case 'Home':
      highlight(enabled[0] ?? -1);
      break;
    case 'End':
      highlight(enabled.at(-1) ?? -1);
      break;
    default:
      return;
  }
  event.preventDefault();
}

let wired = false;
function wireClosers() {
  if (wired) return;
  wired = true;
  document.addEventListener(
    'pointerdown',
    (event) => {
      if (!open) return;
      const target = event.target;
      if (target instanceof Node && (open.menu.contains(target) || open.select.parentElement.contains(target))) return;
      closeMenu();
      if (!(target instanceof Element && target.closest(keepsDefault))) event.preventDefault();
    },
    true,
  );
  document.addEventListener(
    'scroll',
    (event) => {
      if (open && !(event.target instanceof Node && open.menu.contains(event.target))) closeMenu();
    },
    true,
  );
  window.addEventListener('blur', closeMenu);
  window.addEventListener('resize', closeMenu);
}

// Draws every select under `root` (or the one given) as our drop-down and brings its trigger up to date.
export function syncSelect(root = document) {
  wireClosers();
  const selects = root instanceof HTMLSelectElement ? [root] : [...root.querySelectorAll('select')];
  for (const select of selects) {
    wrap(select);
    refreshTrigger(select);
  }
  if (open && selects.includes(open.select)) buildMenu(open.select);
}
