// The Touch pane: finger input on the iPad as a trackpad, and drawing with a finger while a key is held.
import { disclosure, hintRow, row, section, selectRow, setOptions, slider, toggleRow } from './blocks.js';
import { t } from './i18n.js';

const byId = (id) => document.getElementById(id);

export function buildTouch() {
  const pane = byId('touch');
  if (!pane) return;
  pane.innerHTML =
    section({
      id: 'trackpad',
      title: 'trackpad',
      note: 'trackpad.scope',
      rows:
        row({ id: 'fingerSpeedRow', label: t('fingerSpeed'), labelFor: 'fingerSpeed', controls: slider('fingerSpeed') }) +
        toggleRow('tap') +
        toggleRow('scroll') +
        toggleRow('naturalScroll'),
    }) +
    section({
      id: 'keyboard',
      title: 'keyboard',
      rows:
        toggleRow('clutch') +
        selectRow('drawKey') +
        hintRow(t('reserved'), 'drawKeyReserved') +
        disclosure({ id: 'how', summary: t('how'), body: '<div class="row"><span class="row-hint" id="touch-instructions"></span></div>' }) +
        '<div id="monitoring-slot"></div>',
    });
}

const drawKeysOf = (state) =>
  (Array.isArray(state?.capabilities?.drawKeys) ? state.capabilities.drawKeys : []).filter((key) => typeof key === 'string');

// The parts of the pane that follow the settings: the draw-key list, what is disabled, the instructions and the
// monitoring prompt.
export function renderTouch(state) {
  const settings = state?.settings ?? {};
  const capabilities = state?.capabilities ?? {};
  setOptions(byId('drawKey'), drawKeysOf(state).map((key) => ({ value: key, label: t(key) })));
  const scroll = settings.scroll === true;
  const clutch = settings.clutch === true;
  const natural = byId('naturalScroll');
  if (natural) natural.disabled = !scroll;
  const drawKey = byId('drawKey');
  if (drawKey) drawKey.disabled = !clutch;

  const prompt = capabilities.inputMonitoring === true && clutch && state?.monitoring === false;
  const slot = byId('monitoring-slot');
  if (slot) {
    const wanted = prompt ? (state.requestedMonitoring === true ? 'restart' : 'open') : '';
    if (slot.dataset.shown !== wanted) {
      slot.dataset.shown = wanted;
      slot.innerHTML = prompt
        ? row({
            id: 'monitoring',
            label: t('monitoring'),
            hint: t('monitoringHint'),
            className: 'warning-row',
            controls:
              `<button type="button" class="btn btn-sm btn-primary" data-action="monitoring" data-id="">${t('openSettings')}</button>` +
              (state.requestedMonitoring === true
                ? `<button type="button" class="btn btn-sm btn-secondary" data-action="restart" data-id="">${t('restart')}</button>`
                : ''),
          })
        : '';
    }
  }
  const instructions = byId('touch-instructions');
  if (instructions) {
    const key = typeof settings.drawKey === 'string' ? settings.drawKey : drawKeysOf(state)[0] ?? 'leftShift';
    instructions.textContent = !clutch ? t('enableDrawKey') : prompt ? t('monitoringHint') : t('instructions', { key: t(key) });
  }
}
