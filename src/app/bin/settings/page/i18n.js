// The page's texts in eight languages. The locale is chosen from the user's preferred languages; a key the
// chosen table lacks falls back to English, and a key no table has shows itself, so a missing text is visible
// rather than blank.
import de from './locales/de.js';
import en from './locales/en.js';
import es from './locales/es.js';
import fr from './locales/fr.js';
import ja from './locales/ja.js';
import ko from './locales/ko.js';
import zhHans from './locales/zh-Hans.js';
import zhHant from './locales/zh-Hant.js';

export const LOCALES = Object.freeze({
  en,
  de,
  es,
  fr,
  ja,
  ko,
  'zh-Hans': zhHans,
  'zh-Hant': zhHant,
});

const traditionalChinese = ['zh-hant', 'zh-tw', 'zh-hk', 'zh-mo'];
const plainLanguages = ['ja', 'ko', 'de', 'fr', 'es', 'en'];

const startsWithTag = (tag, prefix) => tag === prefix || tag.startsWith(`${prefix}-`);

function localeOfTag(raw) {
  if (typeof raw !== 'string') return undefined;
  const tag = raw.trim().toLowerCase().replaceAll('_', '-');
  if (tag === '') return undefined;
  if (traditionalChinese.some((prefix) => startsWithTag(tag, prefix))) return 'zh-Hant';
  if (startsWithTag(tag, 'zh')) return 'zh-Hans';
  return plainLanguages.find((language) => startsWithTag(tag, language));
}

export function resolveLocale(preferred) {
  const tags = Array.isArray(preferred) ? preferred : [preferred];
  for (const tag of tags) {
    const locale = localeOfTag(tag);
    if (locale) return locale;
  }
  return 'en';
}

let current = 'en';

export function getLocale() {
  return current;
}

const own = (table, key) => Object.prototype.hasOwnProperty.call(table, key);

export function t(key, variables = {}) {
  const table = LOCALES[current];
  const text = own(table, key) ? table[key] : own(en, key) ? en[key] : key;
  // One pass over the text: a value is put in as it is, so a device name holding "{build}" or "$&" stays text.
  const values = variables ?? {};
  return text.replace(/\{([^{}]+)\}/g, (placeholder, name) => (own(values, name) ? String(values[name]) : placeholder));
}

// Gives every marked element of the document its text, accessible name or tooltip in the current locale.
export function applyTranslations(root = globalThis.document) {
  if (!root) return;
  if (root.documentElement) root.documentElement.lang = current;
  for (const element of root.querySelectorAll('[data-i18n]')) element.textContent = t(element.dataset.i18n);
  for (const element of root.querySelectorAll('[data-i18n-aria-label]')) {
    element.setAttribute('aria-label', t(element.dataset.i18nAriaLabel));
  }
  for (const element of root.querySelectorAll('[data-i18n-title]')) {
    element.setAttribute('title', t(element.dataset.i18nTitle));
  }
}

export function setPreferredLanguages(preferred) {
  current = resolveLocale(preferred);
  applyTranslations();
  return current;
}
