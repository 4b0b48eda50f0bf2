// The settings as every snapshot brings them: the display list, every control marked `data-setting`, the
// segmented choices, and what the mapping mode shows or hides.
import { setOptions } from './blocks.js';
import { t } from './i18n.js';
import { desktopOrder } from './mapping.js';

const byId = (id) => document.getElementById(id);

export function displayOptions(state) {
  if (state?.settings?.pencilMappingMode === 'relative') return [{ value: 'all', label: t('allDisplays') }];
  return desktopOrder(state?.displays).map((display) => {
    const name = typeof display.name === 'string' && display.name !== '' ? display.name : t('display');
    const kind = display.builtIn === true ? `, ${t('builtIn')}` : display.primary === true ? `, ${t('primary')}` : '';
    return { value: String(display.id), label: `${name} (${display.width}×${display.height}${kind})` };
  });
}

function setControls(settings, setSlider) {
  for (const control of document.querySelectorAll('[data-setting]')) {
    const key = control.dataset.setting || control.id;
    if (control instanceof HTMLInputElement && control.type === 'checkbox') {
      control.checked = key === 'naturalScroll' ? settings.naturalScroll !== false : settings[key] === true;
    } else if (control instanceof HTMLInputElement && control.type === 'range') {
      if (typeof settings[key] === 'number') setSlider(control, settings[key]);
    } else if (control instanceof HTMLSelectElement) {
      if (key === 'display') continue;
      if (settings[key] !== undefined && settings[key] !== null) control.value = String(settings[key]);
    }
  }
}

function placeThumb(group) {
  const thumb = group.querySelector('.segment-thumb');
  const pressed = group.querySelector('[aria-pressed="true"]');
  if (!thumb) return;
  thumb.hidden = !pressed;
  if (!pressed) return;
  thumb.style.transform = `translateX(${pressed.offsetLeft}px)`;
  thumb.style.width = `${pressed.offsetWidth}px`;
}

function markSegments(settings) {
  for (const group of document.querySelectorAll('[data-segments]')) {
    const key = group.dataset.segments;
    for (const choice of group.querySelectorAll('[data-choice]'))
      choice.setAttribute('aria-pressed', String(settings[key] === choice.value));
    placeThumb(group);
    watchSize(group);
  }
}

// A hidden pane lays nothing out, so each choice moves its background again whenever it gets a new size.
const watched = new WeakSet();
let sizes = null;
function watchSize(group) {
  if (watched.has(group)) return;
  watched.add(group);
  sizes ??= new ResizeObserver((entries) => entries.forEach((entry) => placeThumb(entry.target)));
  sizes.observe(group);
}

export function renderSettings(state, { setSlider }) {
  const settings = state?.settings && typeof state.settings === 'object' ? state.settings : {};
  const relative = settings.pencilMappingMode === 'relative';
  const displays = Array.isArray(state?.displays) ? state.displays : [];
  const displaySelect = byId('display');
  setOptions(displaySelect, displayOptions(state));
  if (displaySelect) {
    displaySelect.value = relative ? 'all' : String(settings.display ?? '');
    displaySelect.disabled = relative;
  }
  setControls(settings, setSlider);
  markSegments(settings);

  const noDisplay = settings.display === null || settings.display === undefined;
  const displayRow = byId('displayRow');
  if (displayRow) displayRow.hidden = displays.length === 0;
  const regions = byId('regions');
  if (regions) regions.hidden = relative || noDisplay;
  const tracking = byId('tracking');
  if (tracking) tracking.hidden = !relative;
  const noDisplayLine = byId('noDisplay');
  if (noDisplayLine) noDisplayLine.hidden = !noDisplay;
  const hint = byId('orientationHint');
  if (hint) hint.textContent = t(`${settings.orientation === 'portrait' ? 'portrait' : 'landscape'}Hint`);
}
