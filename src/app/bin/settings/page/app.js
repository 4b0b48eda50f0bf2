// The settings page's entry point: start-up, the snapshot and event dispatch, and the controls every pane
// shares (choice buttons, actions, switches, selects and sliders), handled once for the whole document.
import { connect, postNative } from './bridge.js';
import { formatPressure, formatSpeed, pressureExponent, pressurePosition } from './format.js';
import { applyTranslations, getLocale, setPreferredLanguages, t } from './i18n.js';
import { diagram, drawStroke, initDiagram, renderDiagram } from './mapping.js';
import {
  initNavigation,
  installWindowMetrics,
  layout,
  switchPane,
  updateWindowState,
} from './navigation.js';
import { closeSearch, initSearch, refreshSearch } from './search.js';
import { syncSelect } from './select.js';
import { renderConnection } from './connection.js';
import { buildGeneral, renderGeneral } from './general.js';
import { buildPencilFrame, renderPencilFrame } from './pencil_frame.js';
import { initPencil, pencilEvent, pencilSearchEntries, renderPencil } from './pencil.js';
import { renderSettings } from './settings_view.js';
import { buildTouch, renderTouch } from './touch.js';
import { renderUpdate } from './update_view.js';
import { openWifiGuide } from './wifi_guide.js';

const sendEveryMs = 33;
const panes = {}; // builders of the panes as they are added: { build, render, event, pairing }

let state = null;
let lastPairingId = null;
let firstSnapshot = true;
let headerActionsWidth = -1;
const pendingSlides = new Map(); // slider id -> timer of its next send
// Sliders under the user's pointer: a send goes out every 33 ms of a drag, so between two sends a snapshot would
// otherwise pull the thumb from under a pointer that holds still.
const heldSliders = new Set();

const byId = (id) => document.getElementById(id);

// Lets a pane module hook into the frame: `build(state)` once, `render(state)` on every snapshot,
// `event(name, data)` for events the frame does not handle, `pause()` / `resume()` around a pairing.
export function registerPane(name, hooks) {
  panes[name] = hooks;
}

// The panes of this module's own: the Connection pane first, then the settings of every pane on each snapshot.
registerPane('connection', { render: renderConnection });
registerPane('pencil', {
  build: (snapshot) => {
    buildPencilFrame(snapshot);
    initPencil(snapshot);
  },
  render: (snapshot) => {
    renderPencilFrame(snapshot);
    renderPencil(snapshot.settings);
  },
  event: pencilEvent,
  pause: () => pencilEvent('pauseForPairing'),
  resume: () => pencilEvent('resumeAfterPairing'),
  scenarios: pencilSearchEntries,
});
registerPane('touch', { build: buildTouch });
registerPane('general', { build: buildGeneral });
registerPane('settings', {
  render: (snapshot) => {
    renderSettings(snapshot, { setSlider });
    renderTouch(snapshot);
    renderGeneral(snapshot);
    renderUpdate(snapshot);
  },
});

const currentDisplay = () => state?.settings?.display ?? null;

function sendSet(key, value) {
  postNative('set', { key, value, display: currentDisplay() });
}

// Sliders: the pressure slider stands for an exponent; the others carry their value as it is.
const isPressure = (slider) => slider.dataset.scale === 'pressure';
const sliderValue = (slider) => (isPressure(slider) ? pressureExponent(slider.value) : Number(slider.value));
const sliderKey = (slider) => slider.dataset.setting || slider.id;

function drawSliderValue(slider) {
  const value = sliderValue(slider);
  const label = document.querySelector(`[data-value-for="${CSS.escape(slider.id)}"]`);
  if (label) label.textContent = isPressure(slider) ? formatPressure(value, getLocale()) : formatSpeed(value, getLocale());
  const reset = document.querySelector(`button[data-action="reset"][data-id="${CSS.escape(sliderKey(slider))}"]`);
  if (reset) reset.disabled = value === 1;
  if (isPressure(slider)) drawStroke(value);
}

// Puts a setting's value on its slider unless the user is dragging it.
export function setSlider(slider, value) {
  if (!slider || pendingSlides.has(slider.id) || heldSliders.has(slider.id)) return;
  slider.value = String(isPressure(slider) ? pressurePosition(value) : value);
  drawSliderValue(slider);
}

function onSliderInput(slider) {
  drawSliderValue(slider);
  if (pendingSlides.has(slider.id)) return;
  pendingSlides.set(
    slider.id,
    setTimeout(() => {
      pendingSlides.delete(slider.id);
      sendSet(sliderKey(slider), sliderValue(slider));
    }, sendEveryMs),
  );
}

const isSettingSlider = (control) =>
  control instanceof HTMLInputElement && control.type === 'range' && control.dataset.setting !== undefined;

function onPointerDown(event) {
  if (isSettingSlider(event.target) && event.button === 0) heldSliders.add(event.target.id);
}

// A release anywhere lets go: the browser sends `change` only when the value moved since the press.
function letGoOfSliders() {
  heldSliders.clear();
}

function onSliderRelease(slider) {
  clearTimeout(pendingSlides.get(slider.id));
  pendingSlides.delete(slider.id);
  heldSliders.delete(slider.id);
  drawSliderValue(slider);
  sendSet(sliderKey(slider), sliderValue(slider));
}

function confirmRemoval(name, onConfirm) {
  const dialog = document.createElement('dialog');
  dialog.className = 'confirm-dialog';
  const text = document.createElement('p');
  text.textContent = t('forgetConfirm', { name });
  const actions = document.createElement('div');
  actions.className = 'dialog-actions';
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.textContent = t('cancel');
  const confirm = document.createElement('button');
  confirm.type = 'button';
  confirm.className = 'warning';
  confirm.textContent = t('forget');
  actions.append(cancel, confirm);
  dialog.append(text, actions);
  cancel.addEventListener('click', () => dialog.close());
  confirm.addEventListener('click', () => {
    dialog.close();
    onConfirm();
  });
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
}

function closeRemoval() {
  for (const dialog of document.querySelectorAll('dialog.confirm-dialog')) dialog.close();
}

function closeWifiGuide() {
  const guide = byId('wifi-guide');
  if (guide?.open) guide.close();
}

function onClick(event) {
  const button = event.target instanceof Element ? event.target.closest('button') : null;
  if (!button || button.disabled) return;
  if (button.id === 'wifi-help') {
    openWifiGuide(button);
    return;
  }
  if (button.id === 'header-perm-btn') {
    switchPane('general', 'permissions');
    return;
  }
  if (button.dataset.choice !== undefined) {
    sendSet(button.dataset.choice, button.value);
    return;
  }
  const action = button.dataset.action;
  if (!action) return;
  const id = button.dataset.id ?? '';
  if (action === 'reset') {
    sendSet(id, 1);
    return;
  }
  if (action === 'forget' || action === 'forgetConnected') {
    confirmRemoval(button.dataset.name ?? '', () => postNative(action, { id }));
    return;
  }
  // Buttons made without an id (links, the update button and pill) have nothing to say.
  postNative(action, button.hasAttribute('data-id') ? { id } : {});
}

function onInput(event) {
  const control = event.target;
  if (isSettingSlider(control)) onSliderInput(control);
}

function onChange(event) {
  const control = event.target;
  if (!(control instanceof HTMLElement) || control.dataset.setting === undefined) return;
  if (control instanceof HTMLInputElement && control.type === 'range') {
    onSliderRelease(control);
    return;
  }
  const key = control.dataset.setting || control.id;
  if (control instanceof HTMLInputElement && control.type === 'checkbox') {
    sendSet(key, control.checked);
    if (key === 'scroll') {
      const natural = byId('naturalScroll');
      if (natural) natural.disabled = !control.checked;
    }
    return;
  }
  sendSet(key, control.value);
}

function maximizedOf(data) {
  if (typeof data === 'boolean') return data;
  if (data && typeof data === 'object' && typeof data.windowMaximized === 'boolean') return data.windowMaximized;
  return undefined;
}

function showDiagnostics(data) {
  const row = byId('diagnostics-status');
  if (!row) return;
  const result = typeof data?.result === 'string' ? t(data.result) : '';
  const detail = typeof data?.detail === 'string' && data.detail !== '' ? data.detail : '';
  row.textContent = detail ? `${result} ${detail}` : result;
  row.hidden = row.textContent === '';
}

function showWallpaper(data) {
  const panel = document.querySelector('#pencil .display-panel, #mapping-display');
  if (!panel) return;
  const url = typeof data?.url === 'string' ? data.url : '';
  // Only our own program's picture as a data address: nothing from outside can end the CSS value.
  if (url.startsWith('data:image/') && !/["\\\n\r]/.test(url)) panel.style.backgroundImage = `url("${url}")`;
  else panel.style.backgroundImage = '';
}

const pairingOnScreen = () => Boolean(state?.connection?.pairing);

function onSnapshot(snapshot) {
  state = snapshot;
  if (firstSnapshot) {
    setPreferredLanguages(snapshot.preferredLanguages);
    for (const name of ['pencil', 'touch', 'general']) panes[name]?.build?.(snapshot);
    panes.mapping?.build?.(snapshot);
  }
  for (const hooks of Object.values(panes)) hooks.render?.(snapshot);
  syncSelect(document);
  if (firstSnapshot) {
    firstSnapshot = false;
    initNavigation(snapshot.capabilities ?? {});
    initSearch({ scenarios: () => panes.pencil?.scenarios?.() ?? [] });
    headerActionsWidth = byId('header-actions')?.offsetWidth ?? 0;
  } else {
    const width = byId('header-actions')?.offsetWidth ?? 0;
    if (width !== headerActionsWidth) {
      headerActionsWidth = width;
      layout();
    }
    refreshSearch();
  }
  const pairing = snapshot.connection?.pairing;
  const pairingId = pairing && typeof pairing.id === 'string' ? pairing.id : null;
  if (pairingId && pairingId !== lastPairingId) {
    closeSearch();
    closeWifiGuide();
    closeRemoval();
    panes.pencil?.pause?.();
    switchPane('connection');
    byId('pairing-card')?.scrollIntoView({ block: 'nearest' });
  } else if (!pairingId && lastPairingId && panes.pencil?.resume?.()) {
    switchPane('pencil');
  }
  lastPairingId = pairingId;
  const maximized = maximizedOf(snapshot.windowMaximized);
  if (maximized !== undefined) updateWindowState(maximized);
}

function receive(event, data) {
  switch (event) {
    case 'stateSnapshot':
      if (data && typeof data === 'object' && data.version === 1) onSnapshot(data);
      return;
    case 'windowMaximized': {
      const maximized = maximizedOf(data);
      if (maximized !== undefined) updateWindowState(maximized);
      return;
    }
    case 'navigatePane':
      closeSearch();
      closeWifiGuide();
      if (!pairingOnScreen() && typeof data?.pane === 'string') {
        switchPane(data.pane, typeof data.target === 'string' ? data.target : undefined);
        panes.pencil?.event?.('navigatePane', data);
      }
      return;
    case 'wallpaper':
      showWallpaper(data);
      return;
    case 'diagnostics':
      showDiagnostics(data);
      return;
    default:
      panes.pencil?.event?.(event, data);
  }
}

// The mapping diagram goes into its place in the Pencil pane once the pane is built, and redraws on every
// snapshot after the settings have shown or hidden its sections.
function buildMapping() {
  const slot = byId('diagram-slot');
  if (slot && !slot.querySelector('.diagram')) slot.innerHTML = diagram();
  const pressure = document.querySelector('input[type="range"][data-scale="pressure"]');
  initDiagram(() => (pressure ? pressureExponent(pressure.value) : (state?.settings?.gamma ?? 1)));
}
registerPane('mapping', { build: buildMapping, render: renderDiagram });

function start() {
  if (/mac/i.test(navigator.platform ?? '')) document.documentElement.classList.add('mac');
  const trackVisibility = () => document.documentElement.classList.toggle('occluded', document.hidden);
  trackVisibility();
  document.addEventListener('visibilitychange', trackVisibility);
  installWindowMetrics();
  window.__applyWindowMetrics(20, 16);
  document.addEventListener('click', onClick);
  document.addEventListener('input', onInput);
  document.addEventListener('change', onChange);
  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('pointerup', letGoOfSliders, true);
  document.addEventListener('pointercancel', letGoOfSliders, true);
  window.addEventListener('blur', letGoOfSliders);
  applyTranslations();
  connect(receive);
}

start();
