// Choosing the locale from the preferred languages, and looking texts up with their fallbacks.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  getLocale,
  LOCALES,
  resolveLocale,
  setPreferredLanguages,
  t,
} from '../../../src/app/bin/settings/page/i18n.js';

test('the first preferred tag that has a table wins, and English is the fallback', () => {
  const cases = [
    [['fr-CA', 'de'], 'fr'],
    [['zh_TW'], 'zh-Hant'],
    [['zh'], 'zh-Hans'],
    [['zh-SG'], 'zh-Hans'],
    [['zh-CN'], 'zh-Hans'],
    [['zh-HK'], 'zh-Hant'],
    [['zh-MO'], 'zh-Hant'],
    [['zh-Hant-TW'], 'zh-Hant'],
    [['zh-Hans-CN'], 'zh-Hans'],
    [['zh-Latn'], 'zh-Hans'],
    [['pt-BR', 'ja-JP'], 'ja'],
    [['pt-BR'], 'en'],
    [[], 'en'],
    ['ko', 'ko'],
    [[' EN_gb '], 'en'],
    [[42, 'de'], 'de'],
    [[null, {}, '', '   ', 'es-419'], 'es'],
    [['deu', 'esp', 'french', 'zhx', 'jap'], 'en'],
    [['DE-at'], 'de'],
    [undefined, 'en'],
    [7, 'en'],
  ];
  for (const [preferred, locale] of cases) assert.equal(resolveLocale(preferred), locale, JSON.stringify(preferred));
});

test('setPreferredLanguages sets the current locale, English before any choice', () => {
  assert.equal(getLocale(), 'en');
  assert.equal(t('general'), 'General');
  setPreferredLanguages(['ja-JP']);
  assert.equal(getLocale(), 'ja');
  assert.equal(t('general'), LOCALES.ja.general);
  setPreferredLanguages(['xx']);
  assert.equal(getLocale(), 'en');
});

test('t fills every placeholder of a variable and falls back to English, then to the key', (t_) => {
  setPreferredLanguages(['en']);
  assert.equal(t('footer.connected', { device: 'iPad Pro' }), 'iPad Pro connected');
  assert.equal(t('accessHint', { pane: 'Accessibility' }),
    'In Privacy & Security → Accessibility, turn on Tessaline, then restart Tessaline.');
  assert.equal(t('version', { version: '2.1', build: 40 }), 'Version 2.1 (40)');
  // A value is put in as text, never read as another placeholder or a replacement pattern.
  assert.equal(t('footer.connected', { device: '$& {device}' }), '$& {device} connected');
  assert.equal(t('version', { version: '{build}', build: 40 }), 'Version {build} (40)');
  assert.equal(t('footer.connected'), '{device} connected');

  const original = LOCALES.en.footer_twice;
  LOCALES.en.footer_twice = '{name} and {name} again';
  t_.after(() => {
    if (original === undefined) delete LOCALES.en.footer_twice;
  });
  assert.equal(t('footer_twice', { name: 'A' }), 'A and A again');

  setPreferredLanguages(['de']);
  assert.equal(t('footer.connected', { device: 'iPad Pro' }), 'iPad Pro verbunden');
  const german = LOCALES.de.copied;
  delete LOCALES.de.copied;
  t_.after(() => {
    LOCALES.de.copied = german;
  });
  assert.equal(t('copied'), 'Copied Diagnostics');
  assert.equal(t('no.such.key'), 'no.such.key');
  assert.equal(t('toString'), 'toString');
  setPreferredLanguages([]);
});
