// The page's line icons: one 24-unit grid, drawn in the text colour with round strokes, so they follow the theme
// and the weight of the type beside them. The shapes are our own drawings in that common line style.

const shapes = {
  tablet: '<rect x="4" y="2" width="16" height="20" rx="2"/><path d="M11 18h2"/>',
  pencil:
    '<path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L8 18l-4 1 1-4Z"/><path d="m14.5 5.5 3 3"/>',
  touch:
    '<path d="M9 11V5a2 2 0 0 1 4 0v5"/><path d="M13 10a2 2 0 0 1 4 0v1"/>' +
    '<path d="M17 11a2 2 0 0 1 3 1.7V15a7 7 0 0 1-7 7h-1.5a6 6 0 0 1-4.6-2.2L4 16a1.9 1.9 0 0 1 2.8-2.6L9 15.5"/>',
  adjustments:
    '<path d="M4 6h9"/><path d="M17 6h3"/><circle cx="15" cy="6" r="2"/><path d="M4 12h3"/><path d="M11 12h9"/>' +
    '<circle cx="9" cy="12" r="2"/><path d="M4 18h11"/><path d="M19 18h1"/><circle cx="17" cy="18" r="2"/>',
  sidebar: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16"/>',
  chevron: '<path d="m9 6 6 6-6 6"/>',
  'chevron-down': '<path d="m6 9 6 6 6-6"/>',
  check: '<path d="M20 6 9 17l-5-5"/>',
  'battery-full':
    '<rect x="2" y="7" width="16" height="10" rx="2"/><path d="M22 11v2"/><path d="M6 10v4"/><path d="M10 10v4"/>' +
    '<path d="M14 10v4"/>',
  'battery-medium':
    '<rect x="2" y="7" width="16" height="10" rx="2"/><path d="M22 11v2"/><path d="M6 10v4"/><path d="M10 10v4"/>',
  'battery-low': '<rect x="2" y="7" width="16" height="10" rx="2"/><path d="M22 11v2"/><path d="M6 10v4"/>',
  'battery-charging':
    '<path d="M7 17H4a2 2 0 0 1-2-2V9a2 2 0 0 1 2-2h2.5"/><path d="M14 7h2a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2h-2.5"/>' +
    '<path d="M22 11v2"/><path d="m11 6-3 6h4l-3 6"/>',
  bluetooth: '<path d="m7 7 10 10-5 5V2l5 5L7 17"/>',
  wifi:
    '<path d="M2 8.8a15 15 0 0 1 20 0"/><path d="M5 12.9a10 10 0 0 1 14 0"/><path d="M8.5 16.4a5 5 0 0 1 7 0"/>' +
    '<path d="M12 20h.01"/>',
  help: '<circle cx="12" cy="12" r="10"/><path d="M9.1 9a3 3 0 0 1 5.8 1c0 2-3 3-3 3"/><path d="M12 17h.01"/>',
  cable:
    '<path d="M17 21v-2a1 1 0 0 1-1-1v-1a2 2 0 0 1 2-2h2a2 2 0 0 1 2 2v1a1 1 0 0 1-1 1"/><path d="M19 15V6.5a3.5 3.5 0 0 0-7 0v11a3.5 3.5 0 0 1-7 0V9"/>' +
    '<path d="M21 21v-2"/><path d="M3 5V3"/><path d="M7 5V3"/><path d="M4 9a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h2a1 1 0 0 1 1 1v1a1 1 0 0 1-1 1Z"/>',
  'arrow-up': '<path d="m5 12 7-7 7 7"/><path d="M12 19V5"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4"/>',
  warning:
    '<path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0Z"/><path d="M12 9v4"/>' +
    '<path d="M12 17h.01"/>',
  minimize: '<path d="M5 12h14"/>',
  maximize: '<rect x="5" y="5" width="14" height="14" rx="1"/>',
  restore: '<rect x="5" y="8" width="11" height="11" rx="1"/><path d="M8 8V6a1 1 0 0 1 1-1h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1h-2"/>',
  close: '<path d="M18 6 6 18"/><path d="m6 6 12 12"/>',
};

export const ICON_NAMES = Object.freeze(Object.keys(shapes));

// The markup of one icon; an unknown name draws nothing rather than a broken picture.
export function iconMarkup(name) {
  const shape = shapes[name];
  if (!shape) return '';
  return (
    '<svg class="icon" viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" ' +
    `stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" data-icon="${name}">` +
    `${shape}</svg>`
  );
}

// Draws the named icon into the element, replacing what it held.
export function renderIcon(element, name) {
  if (!element) return;
  element.innerHTML = iconMarkup(name);
}

export function batteryIcon(level, charging) {
  if (charging) return 'battery-charging';
  if (level <= 20) return 'battery-low';
  if (level < 70) return 'battery-medium';
  return 'battery-full';
}
