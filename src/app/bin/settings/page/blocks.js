// The pieces every pane is made of, as markup text. Texts from outside (device names, error messages) go through
// `escapeHtml`, and every attribute is written in double quotes, so no outside text can leave its place.
import { escapeHtml as esc } from './format.js';
import { iconMarkup } from './icons.js';
import { t } from './i18n.js';

const attr = (name, value) => (value === undefined || value === null || value === false ? '' : ` ${name}="${esc(value)}"`);
const optional = (html) => html ?? '';

// A group with a title, an optional note beside it, one card of rows and an optional footer line.
export function section({ id, title, titleText, note, rows = '', footer, hidden, className = '', attrs = '' }) {
  const heading = titleText ?? (title ? t(title) : '');
  return (
    `<section class="settings-section ${className}"${attr('id', id)}${hidden ? ' hidden' : ''}${attrs}>` +
    (heading
      ? `<div class="section-head"><h2 class="section-title">${esc(heading)}</h2>` +
        `${note ? `<span class="section-note">${esc(t(note))}</span>` : ''}</div>`
      : '') +
    (rows ? `<div class="card">${rows}</div>` : '') +
    (footer ? `<div class="section-footer">${footer}</div>` : '') +
    '</section>'
  );
}

// A card row: label and hint on the left (texts, escaped here), controls on the right (markup).
export function row({ id, label, hint, controls, labelHtml, hintHtml, className = '', labelFor, hidden, attrs = '' }) {
  const labelTag = labelFor ? 'label' : 'span';
  const labelPart =
    labelHtml ?? (label !== undefined && label !== '' ? esc(label) : undefined);
  const hintPart = hintHtml ?? (hint !== undefined && hint !== '' ? esc(hint) : undefined);
  return (
    `<div class="row ${className}"${attr('id', id)}${hidden ? ' hidden' : ''}${attrs}>` +
    '<div class="row-text">' +
    (labelPart !== undefined ? `<${labelTag} class="row-label"${attr('for', labelFor)}>${labelPart}</${labelTag}>` : '') +
    (hintPart !== undefined ? `<span class="row-hint">${hintPart}</span>` : '') +
    '</div>' +
    (controls ? `<div class="row-actions">${controls}</div>` : '') +
    '</div>'
  );
}

// A row holding only a hint line.
export const hintRow = (text, id, hidden) =>
  `<div class="row hint-row"${attr('id', id)}${hidden ? ' hidden' : ''}>${esc(text)}</div>`;

// A small button. `id` goes to `data-id` (empty when not given); `noId` leaves the attribute out, for the buttons
// that send an empty payload.
export function button({ action, id = '', label, primary = false, disabled = false, noId = false, name, elementId, className = '', title }) {
  return (
    `<button type="button" class="btn btn-sm ${primary ? 'btn-primary' : 'btn-secondary'} ${className}"` +
    `${attr('id', elementId)}${attr('data-action', action)}${noId ? '' : attr('data-id', id ?? '')}` +
    `${attr('data-name', name)}${attr('title', title)}${disabled ? ' disabled' : ''}>${esc(label)}</button>`
  );
}

export const actions = (...buttons) => `<div class="actions">${buttons.filter(Boolean).join('')}</div>`;

// A segmented choice: the pressed option is marked and a background slides under it.
export function segments(key, options) {
  return (
    `<div class="segments" role="group" data-segments="${esc(key)}"${attr('aria-label', t(key))}>` +
    '<span class="segment-thumb" aria-hidden="true"></span>' +
    options
      .map(
        (option) =>
          `<button type="button" class="segment" data-choice="${esc(key)}" value="${esc(option)}" aria-pressed="false">` +
          `${esc(t(option))}</button>`,
      )
      .join('') +
    '</div>'
  );
}

export const toggle = (key, { disabled = false } = {}) =>
  `<label class="switch"><input type="checkbox" role="switch" id="${esc(key)}" data-setting${attr('aria-label', t(key))}` +
  `${disabled ? ' disabled' : ''}><span class="switch-track" aria-hidden="true"></span></label>`;

// A row with a label and a switch.
export const toggleRow = (key, { hint, id } = {}) =>
  row({ id, label: t(key), hint: hint ? t(hint) : undefined, labelFor: key, controls: toggle(key) });

export const select = (key) => `<select id="${esc(key)}" data-setting${attr('aria-label', t(key))}></select>`;

// A drop-down in its row, whose id is the key followed by "Row".
export const selectRow = (key, { hint, label } = {}) =>
  row({ id: `${key}Row`, label: label ?? t(key), hint: hint ? t(hint) : undefined, labelFor: key, controls: select(key) });

// Replaces a drop-down's options only when their list has changed, so an open menu or a focused list stays put.
export function setOptions(element, options) {
  if (!element) return;
  const text = JSON.stringify(options);
  if (element.dataset.options === text) return;
  element.dataset.options = text;
  element.replaceChildren(
    ...options.map(({ value, label }) => {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = label;
      return option;
    }),
  );
}

// A range input with its value output and a reset button. `setting` is the key it edits when that differs from
// its id; the pressure slider stands for an exponent.
export function slider(id, { setting, min = 0.5, max = 3, step = 0.1, pressure = false, label } = {}) {
  const key = setting ?? id;
  return (
    `<div class="slider-control">` +
    `<input type="range" id="${esc(id)}" data-setting="${setting ? esc(setting) : ''}" min="${min}" max="${max}" step="${step}"` +
    `${pressure ? ' data-scale="pressure"' : ''}${attr('aria-label', label ?? t(id))}>` +
    `<output class="slider-value" data-value-for="${esc(id)}"></output>` +
    button({ action: 'reset', id: key, label: t('reset') }) +
    '</div>'
  );
}

export const icon = (name) => `<span class="row-icon">${iconMarkup(name)}</span>`;

export const disclosure = ({ id, summary, body, className = '' }) =>
  `<details class="disclosure ${className}"${attr('id', id)}><summary>${iconMarkup('chevron')}<span>${esc(summary)}</span></summary>` +
  `<div class="card">${optional(body)}</div></details>`;
