// The few texts the fixture page and the Windows page script look up.
const texts = {
  settings: 'Settings',
  cancel: 'Cancel',
  retry: 'Retry',
  dismiss: 'Dismiss',
  waiting: 'Waiting…',
  hotspotGuide: 'For 5 GHz, go to Settings → Network & internet → Mobile hotspot.',
  'issue.windowsNetwork': 'Windows is blocking the connection.',
};

export const LOCALES = ['en'];
export const resolveLocale = () => 'en';
export const getLocale = () => 'en';
export const setPreferredLanguages = () => {};
export const t = (key) => texts[key] ?? key;
