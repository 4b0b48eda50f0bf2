// The frame of the Pencil pane: the mapping section's controls around the place of the mapping diagram, the
// pressure control with its two previews, the two gesture lists and the closed advanced options. The diagram,
// the previews and the gesture lists are drawn and filled by their own modules.
import { button, disclosure, hintRow, row, section, segments, selectRow, slider, toggleRow } from './blocks.js';
import { escapeHtml as esc } from './format.js';
import { t } from './i18n.js';

const byId = (id) => document.getElementById(id);

function mappingMarkup() {
  return (
    `<div class="mapping-editor" id="mapping">` +
    section({
      id: 'mapping-section',
      title: 'mapping',
      rows:
        row({ id: 'pencilMappingModeRow', label: t('pencilMappingMode'), controls: segments('pencilMappingMode', ['absolute', 'relative']) }) +
        selectRow('display') +
        row({ id: 'orientationRow', label: t('orientation'), controls: segments('orientation', ['landscape', 'portrait']) }) +
        hintRow(t('landscapeHint'), 'orientationHint'),
    }) +
    section({
      id: 'tracking',
      title: 'tracking',
      hidden: true,
      rows:
        '<div class="row relative-preview-row"><div class="relative-preview" id="relative-preview"></div></div>' +
        row({ id: 'relativeSpeedRow', label: t('relativeSpeed'), labelFor: 'relativeSpeed', controls: slider('relativeSpeed', { setting: 'pencilSpeed' }) }),
    }) +
    section({
      id: 'regions',
      title: 'regions',
      rows:
        '<div class="row diagram-row"><div class="diagram-slot" id="diagram-slot"></div></div>' +
        row({ id: 'areaModeRow', label: t('areaMode'), hint: t('customHint'), controls: segments('areaMode', ['full', 'matchAspect', 'custom']) }),
    }) +
    `<p class="pane-footer" id="noDisplay" hidden>${esc(t('noDisplay'))}</p>` +
    '</div>'
  );
}

function pressureMarkup() {
  return section({
    id: 'pressure',
    title: 'pressure',
    rows:
      '<div class="pressure-control" id="pressure-control">' +
      `<canvas class="curve" id="curve" role="img" aria-label="${esc(t('preview'))}"></canvas>` +
      '<div class="pressure-side">' +
      `<div class="pressure-head"><label class="row-label" for="gamma">${esc(t('gamma'))}</label>` +
      slider('gamma', { setting: 'gamma', min: -100, max: 100, step: 1, pressure: true, label: t('gamma') }) +
      '</div>' +
      `<div class="pressure-ends"><span>${esc(t('soft'))}</span><span>${esc(t('firm'))}</span></div>` +
      '<canvas class="stroke" id="stroke" aria-hidden="true"></canvas>' +
      '</div></div>',
  });
}

function gesturesMarkup() {
  return (
    `<section class="settings-section" id="gestures"><div class="section-head">` +
    `<h2 class="section-title" title="${esc(t('gestureHint'))}" aria-description="${esc(t('gestureHint'))}">${esc(t('gestures'))}</h2></div>` +
    `<div class="card">${selectRow('squeeze')}${selectRow('doubleTap')}</div>` +
    `<div class="section-footer">${esc(t('pencil.defaultHint'))}</div></section>`
  );
}

function advancedMarkup() {
  return disclosure({
    id: 'advanced',
    summary: t('advanced'),
    body:
      toggleRow('activation', { hint: 'activationHint' }) +
      row({
        id: 'activationAccess',
        label: t('activationAccess', { pane: t('accessibility') }),
        className: 'warning-row',
        hidden: true,
        controls: button({ action: 'accessibility', label: t('openSettings'), primary: true }),
      }),
  });
}

export function buildPencilFrame(state) {
  const pane = byId('pencil');
  if (!pane) return;
  pane.innerHTML =
    mappingMarkup() + pressureMarkup() + gesturesMarkup() + (state?.capabilities?.activation ? advancedMarkup() : '');
}

export function renderPencilFrame(state) {
  const access = byId('activationAccess');
  if (access) access.hidden = state?.activationAccess !== false;
}
