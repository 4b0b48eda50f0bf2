// The frame's navigation: the sidebar and the top strip of tabs (and the morph between them), pane switching,
// the keyboard shortcuts, the window's own caption buttons and dragging the window by its blank header.
import { postNative, windowControl } from './bridge.js';
import { t } from './i18n.js';
import { renderIcon } from './icons.js';

export const PANES = Object.freeze(['connection', 'pencil', 'touch', 'general']);

const layoutKey = 'tessaline.navLayout';
const toggleShortcut = 'Ctrl+Shift+S';
const fitSteps = ['tight', 'cramped', 'crowded', 'packed'];
const morphMs = 320;
const morphEasing = 'cubic-bezier(.77, 0, .175, 1)';
const dragThreshold = 3;
const highlightMs = 1200;
// Presses here belong to a control, not to the window's title bar.
const notTitleBar = 'dialog, [role="dialog"], button, input, select, textarea, a, label, summary, [role="button"], ' +
  '.header-actions, #quick-search-popover';

let started = false;
let current = 'side';
let activePane = 'connection';
let animating = 0;
let relayoutQueued = false;

const byId = (id) => document.getElementById(id);
const tabs = () => [...document.querySelectorAll('.sidebar-nav .nav-tab')];
const reducedMotion = () => matchMedia('(prefers-reduced-motion: reduce)').matches;
const occluded = () => document.documentElement.classList.contains('occluded');

function readStoredLayout() {
  try {
    return globalThis.localStorage?.getItem(layoutKey) === 'top' ? 'top' : 'side';
  } catch {
    return 'side';
  }
}

function storeLayout(value) {
  try {
    globalThis.localStorage?.setItem(layoutKey, value);
  } catch {
    // A page without storage keeps its layout for this run only.
  }
}

export function currentLayout() {
  return current;
}

function labelToggle() {
  const toggle = byId('sideToggle');
  if (!toggle) return;
  const text = t(current === 'side' ? 'nav.hide_sidebar' : 'nav.show_sidebar', { shortcut: toggleShortcut });
  toggle.title = text;
  toggle.setAttribute('aria-label', text);
  toggle.setAttribute('aria-expanded', String(current === 'side'));
}

function setLayoutClasses(value) {
  document.body.classList.toggle('side-nav', value === 'side');
  document.body.classList.toggle('top-nav', value === 'top');
}

// Fits the top strip between the product mark and the header actions, stepping down in size until it fits.
function fitTopTabs() {
  const nav = document.querySelector('.sidebar-nav');
  if (!nav) return;
  nav.classList.remove(...fitSteps);
  if (current !== 'top') {
    nav.style.left = '';
    for (const tab of tabs()) tab.removeAttribute('title');
    return;
  }
  const brand = document.querySelector('.brand') ?? byId('productIcon');
  const actions = byId('header-actions');
  const left = (brand ? brand.getBoundingClientRect().right : 0) + 8;
  const right = (actions ? actions.getBoundingClientRect().left : innerWidth) - 8;
  const room = Math.max(0, right - left);
  let step = 0;
  while (nav.scrollWidth > room && step < fitSteps.length) nav.classList.add(fitSteps[step++]);
  const width = nav.scrollWidth;
  const centred = (innerWidth - width) / 2;
  nav.style.left = `${Math.round(Math.max(left, Math.min(centred, right - width)))}px`;
  const packed = nav.classList.contains('packed');
  for (const tab of tabs()) {
    if (packed) tab.title = tab.querySelector('.nav-label')?.textContent ?? '';
    else tab.removeAttribute('title');
  }
}

function movePill(slide) {
  const pill = document.querySelector('.nav-selection');
  const tab = document.querySelector('.sidebar-nav .nav-tab.active');
  if (!pill || !tab) return;
  pill.classList.toggle('sliding', Boolean(slide) && !occluded() && !reducedMotion());
  pill.style.width = `${tab.offsetWidth}px`;
  pill.style.height = `${tab.offsetHeight}px`;
  pill.style.transform = `translate(${tab.offsetLeft}px, ${tab.offsetTop}px)`;
}

const rectOf = (element) => {
  const box = element.getBoundingClientRect();
  return { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) };
};

function overlayOpen() {
  const search = byId('quick-search-popover');
  const guide = byId('wifi-guide');
  return Boolean((search && !search.hidden) || (guide && (guide.open || guide.classList.contains('open'))));
}

// Tells the program which parts of the title bar are controls rather than window-dragging space.
export function syncDragExclusions() {
  if (overlayOpen()) {
    postNative('syncDragExclusions', { width: 0, rects: [] });
    return;
  }
  const side = byId('side');
  const width = current === 'side' && side ? Math.round(side.getBoundingClientRect().width) : 0;
  const parts = [byId('sideToggle'), byId('header-actions'), ...tabs()].filter(Boolean);
  const rects = parts.map(rectOf).filter((rect) => rect.width > 0 && rect.height > 0);
  postNative('syncDragExclusions', { width, rects });
}

export function layout() {
  fitTopTabs();
  movePill(false);
  syncDragExclusions();
}

function queueLayout() {
  if (relayoutQueued) return;
  relayoutQueued = true;
  // Outside the observer's delivery, so our own size changes cannot start an observer loop; a timer rather than
  // an animation frame, which a hidden window never gets.
  setTimeout(() => {
    relayoutQueued = false;
    if (started) layout();
  }, 0);
}

function stopAnimations() {
  const moving = [...tabs(), document.querySelector('.nav-selection'), byId('pane-title'), byId('pane-scroll')];
  for (const element of moving) for (const animation of element?.getAnimations?.() ?? []) animation.cancel();
}

// While the morph runs the title bar's controls move every frame, so the program hears of them every frame.
function followAnimations(animations) {
  animating += 1;
  let running = true;
  const frame = () => {
    if (!running) return;
    syncDragExclusions();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  Promise.allSettled(animations.map((animation) => animation.finished)).then(() => {
    running = false;
    animating -= 1;
    layout();
  });
}

function morphTo(value) {
  const moving = [...tabs(), document.querySelector('.nav-selection')].filter(Boolean);
  const before = new Map(moving.map((element) => [element, element.getBoundingClientRect()]));
  stopAnimations();
  current = value;
  setLayoutClasses(value);
  labelToggle();
  fitTopTabs();
  movePill(false);
  if (reducedMotion() || occluded()) {
    syncDragExclusions();
    return;
  }
  const headerBottom = byId('pane-title')?.closest('header')?.getBoundingClientRect().bottom ?? 40;
  const animations = [];
  for (const element of moving) {
    const from = before.get(element);
    const to = element.getBoundingClientRect();
    if (!from || to.width === 0 || from.width === 0) continue;
    const dx = from.left - to.left;
    const dy = from.top - to.top;
    // The path bends below the title bar, so tabs travelling between the strip and the sidebar don't cross it.
    const bend = Math.max(0, headerBottom - Math.min(from.top, to.top)) * 0.5;
    const scale = from.height / Math.max(1, to.height);
    const inactive = element.classList.contains('nav-tab') && !element.classList.contains('active');
    animations.push(
      element.animate(
        [
          { transform: `translate(${dx}px, ${dy}px) scale(${scale})`, transformOrigin: 'left top' },
          {
            transform: `translate(${dx / 2}px, ${dy / 2 + bend}px) scale(${(1 + scale) / 2})`,
            transformOrigin: 'left top',
            opacity: inactive ? 0.7 : 1,
            offset: 0.5,
          },
          { transform: 'none', transformOrigin: 'left top' },
        ],
        { duration: morphMs, easing: morphEasing },
      ),
    );
  }
  const scroll = byId('pane-scroll');
  if (scroll) {
    animations.push(
      scroll.animate([{ opacity: 1 }, { opacity: 0.48, offset: 0.5 }, { opacity: 1 }], { duration: morphMs, easing: morphEasing }),
    );
  }
  const column = document.querySelector('.main-column');
  if (column) {
    const shift = value === 'top' ? (before.get(moving[0])?.width ?? 0) / 4 : -24;
    animations.push(
      column.animate([{ transform: `translateX(${shift}px)` }, { transform: 'none' }], { duration: morphMs, easing: morphEasing }),
    );
  }
  const title = byId('pane-title');
  if (title && value === 'side') {
    animations.push(title.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 200, delay: 200, fill: 'backwards' }));
  }
  followAnimations(animations);
}

export function toggleLayout() {
  const next = current === 'side' ? 'top' : 'side';
  storeLayout(next);
  morphTo(next);
}

export function updateWindowState(maximized) {
  const button = document.querySelector('.win-caption-controls [data-window="toggleMaximize"]');
  if (!button) return;
  const key = maximized ? 'window.restore' : 'window.maximize';
  renderIcon(button, maximized ? 'restore' : 'maximize');
  button.dataset.symbol = maximized ? 'restore' : 'maximize';
  button.dataset.i18nTitle = key;
  button.dataset.i18nAriaLabel = key;
  button.title = t(key);
  button.setAttribute('aria-label', t(key));
}

function focusActiveTab() {
  document.querySelector('.sidebar-nav .nav-tab.active')?.focus();
}

export function revealTarget(row) {
  if (!row || !row.isConnected || row.closest('[hidden], [inert]')) {
    focusActiveTab();
    return;
  }
  for (let node = row.parentElement; node; node = node.parentElement) {
    if (node.tagName === 'DETAILS') node.open = true;
  }
  const own = row.matches('button, summary') ? row : null;
  const focusable =
    own ??
    row.querySelector('button:not(:disabled), input:not(:disabled), select:not(:disabled), summary') ??
    null;
  if (focusable) focusable.focus({ preventScroll: true });
  else {
    if (!row.hasAttribute('tabindex')) row.setAttribute('tabindex', '-1');
    row.focus({ preventScroll: true });
  }
  row.scrollIntoView({ block: 'center', behavior: reducedMotion() ? 'auto' : 'smooth' });
  row.classList.remove('row-highlight');
  void row.offsetWidth; // restarts the flash when the same row is revealed twice
  row.classList.add('row-highlight');
  setTimeout(() => row.classList.remove('row-highlight'), highlightMs);
}

export function switchPane(id, target) {
  const pane = id === 'mapping' ? 'pencil' : id;
  if (!PANES.includes(pane)) return undefined;
  activePane = pane;
  const title = byId('pane-title');
  if (title) {
    title.textContent = t(pane);
    title.dataset.i18n = pane;
  }
  for (const name of PANES) {
    const section = byId(name);
    if (section) section.hidden = name !== pane;
  }
  for (const tab of tabs()) {
    const active = tab.dataset.pane === pane;
    tab.classList.toggle('active', active);
    if (active) tab.setAttribute('aria-current', 'page');
    else tab.removeAttribute('aria-current');
  }
  movePill(true);
  const scroll = byId('pane-scroll');
  if (scroll) scroll.scrollTop = 0;
  if (target !== undefined && target !== null && target !== '') {
    revealTarget(typeof target === 'string' ? byId(target) : target);
  }
  postNative('pane', { id: pane });
  return pane;
}

export function getActivePane() {
  return activePane;
}

function wireKeyboard() {
  document.addEventListener('keydown', (event) => {
    if (!event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.shiftKey && event.code === 'KeyS') {
      event.preventDefault();
      byId('sideToggle')?.click();
      return;
    }
    const digit = /^Digit([1-4])$/.exec(event.code);
    if (digit && !event.shiftKey) {
      event.preventDefault();
      tabs()[Number(digit[1]) - 1]?.click();
    }
  });
}

function inTitleBar(event) {
  const header = byId('pane-title')?.closest('header');
  if (!header || event.clientY >= header.getBoundingClientRect().bottom) return false;
  return !(event.target instanceof Element && event.target.closest(notTitleBar));
}

function wireCaption() {
  document.documentElement.classList.add('win-titlebar');
  const controls = byId('win-caption-controls');
  if (controls) controls.hidden = false;
  for (const button of document.querySelectorAll('.win-caption-controls [data-window]')) {
    button.addEventListener('click', () => windowControl(button.dataset.window));
  }
  let press = null;
  document.addEventListener('pointerdown', (event) => {
    press = event.button === 0 && inTitleBar(event) ? { id: event.pointerId, x: event.clientX, y: event.clientY } : null;
  });
  document.addEventListener('pointermove', (event) => {
    if (!press || event.pointerId !== press.id) return;
    if ((event.buttons & 1) === 0) {
      press = null;
      return;
    }
    if (Math.hypot(event.clientX - press.x, event.clientY - press.y) >= dragThreshold) {
      press = null;
      windowControl('startDrag');
    }
  });
  const end = () => {
    press = null;
  };
  document.addEventListener('pointerup', end);
  document.addEventListener('pointercancel', end);
  document.addEventListener('dblclick', (event) => {
    if (event.button === 0 && inTitleBar(event)) windowControl('toggleMaximize');
  });
}

// The host's title-bar geometry: where the caption buttons' centre line is and how much room the window's own
// buttons take at the left. Values that are not positive and finite are ignored.
export function installWindowMetrics() {
  let applied = { centerY: null, clearance: null };
  globalThis.__applyWindowMetrics = (centerY, clearance) => {
    const root = document.documentElement.style;
    let changed = false;
    if (typeof centerY === 'number' && Number.isFinite(centerY) && centerY > 0 && centerY !== applied.centerY) {
      root.setProperty('--chrome-center-y', `${centerY}px`);
      applied.centerY = centerY;
      changed = true;
    }
    if (typeof clearance === 'number' && Number.isFinite(clearance) && clearance > 0 && clearance !== applied.clearance) {
      root.setProperty('--traffic-lights-clearance', `${clearance}px`);
      applied.clearance = clearance;
      changed = true;
    }
    if (changed) stopAnimations();
    if (changed && started) layout();
  };
}

export function initNavigation(capabilities = {}) {
  if (started) return;
  for (const element of document.querySelectorAll('[data-symbol]')) renderIcon(element, element.dataset.symbol);
  current = readStoredLayout();
  setLayoutClasses(current);
  labelToggle();
  byId('sideToggle')?.addEventListener('click', toggleLayout);
  for (const tab of tabs()) tab.addEventListener('click', () => switchPane(tab.dataset.pane));
  wireKeyboard();
  if (capabilities?.customTitlebar !== false) wireCaption();
  window.addEventListener('resize', () => {
    stopAnimations();
    layout();
  });
  matchMedia('(prefers-reduced-motion: reduce)').addEventListener('change', () => layout());
  const observer = new ResizeObserver(() => queueLayout());
  for (const element of [document.body, byId('header-actions'), document.querySelector('.sidebar-nav'), byId('win-caption-controls')]) {
    if (element) observer.observe(element);
  }
  started = true;
  layout();
}

export const navigationStarted = () => started;
export const animationsRunning = () => animating > 0;
