// Pure helpers the panes share: escaping outside text for markup, and the sliders' values.

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Device names, error texts and application names come from outside; markup built from them goes through here,
// and every attribute is written in double quotes.
export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>"']/g, (character) => escapes[character]);
}

const round3 = (value) => Math.round(value * 1000) / 1000;

// The pressure slider runs from -100 to 100; below 0 it halves the effect, so both ends stay in 0.5…2.
export function pressureExponent(position) {
  const p = Math.max(-100, Math.min(100, Number(position)));
  return round3(p < 0 ? 1 + p / 200 : 1 + p / 100);
}

export function pressurePosition(exponent) {
  const e = Number(exponent);
  if (!Number.isFinite(e)) return 0;
  const p = e < 1 ? (e - 1) * 200 : (e - 1) * 100;
  return Math.max(-100, Math.min(100, Math.round(p)));
}

export function formatPressure(exponent, locale) {
  return new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 3 }).format(exponent);
}

export function formatSpeed(speed, locale) {
  return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(speed)}×`;
}
