// The Windows-only parts of the settings page: the resize rim of the frameless window, the buttons that open
// Windows' own settings, and the first-paint signal. It runs in every document before the page's modules, so it
// only listens here and touches the page's elements once snapshots arrive.
(() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  const post = (action, payload = {}) => webview.postMessage({ version: 1, action, payload });

  // ---- resize rim ----
  const edge = 5;
  const zones = [
    ['n', 'ns-resize', { top: 0, left: edge, right: edge, height: edge }],
    ['s', 'ns-resize', { bottom: 0, left: edge, right: edge, height: edge }],
    ['e', 'ew-resize', { right: 0, top: edge, bottom: edge, width: edge }],
    ['w', 'ew-resize', { left: 0, top: edge, bottom: edge, width: edge }],
    ['nw', 'nwse-resize', { top: 0, left: 0, width: edge, height: edge }],
    ['ne', 'nesw-resize', { top: 0, right: 0, width: edge, height: edge }],
    ['sw', 'nesw-resize', { bottom: 0, left: 0, width: edge, height: edge }],
    ['se', 'nwse-resize', { bottom: 0, right: 0, width: edge, height: edge }],
  ];
  let rim = null;

  const showRim = (maximized) => {
    if (!rim) {
      rim = document.createElement('div');
      rim.id = 'windows-resize-rim';
      rim.setAttribute('aria-hidden', 'true');
      Object.assign(rim.style, {
        position: 'fixed', top: '0', right: '0', bottom: '0', left: '0',
        zIndex: '2147483647', pointerEvents: 'none', background: 'transparent',
      });
      for (const [direction, cursor, place] of zones) {
        const zone = document.createElement('div');
        zone.dataset.resizeZone = direction;
        zone.style.position = 'absolute';
        zone.style.pointerEvents = 'auto';
        zone.style.cursor = cursor;
        for (const [side, pixels] of Object.entries(place)) zone.style[side] = `${pixels}px`;
        zone.addEventListener('pointerdown', (event) => {
          if (event.button !== 0) return;
          event.preventDefault();
          event.stopPropagation();
          post('resizeWindow', { direction });
        });
        rim.appendChild(zone);
      }
      document.body.appendChild(rim);
    }
    rim.hidden = maximized === true;
  };

  // ---- Windows-only buttons on the Connection pane ----
  let translation = null; // the page's own i18n module instance, loaded at the first snapshot
  let revision = 0;

  const button = (action, id, label) => {
    const made = document.createElement('button');
    made.type = 'button';
    made.className = 'btn btn-sm btn-secondary';
    made.dataset.action = action;
    made.dataset.id = id;
    made.textContent = label;
    return made;
  };
  // A row's own text, without the text of the buttons added beside it.
  const rowText = (row) =>
    Array.from(row.childNodes)
      .filter((node) => !(node instanceof Element && node.matches('button, .row-actions')))
      .map((node) => node.textContent)
      .join('')
      .trim();

  const addButtons = (snapshot, t) => {
    const pane = document.getElementById('connection');
    if (!pane) return;
    for (const row of pane.querySelectorAll('.hint-row')) {
      if (rowText(row) === t('hotspotGuide') && !row.querySelector('[data-action="mobileHotspot"]'))
        row.appendChild(button('mobileHotspot', '', t('settings')));
    }
    const connection = (snapshot && snapshot.connection) || {};
    const retry = pane.querySelector('button[data-action="retry"]');
    if (retry && (connection.issue === 'firewall' || connection.issue === 'localNetwork')) {
      const group = retry.parentElement;
      if (!group.querySelector('[data-action="firewall"]')) group.prepend(button('firewall', '', t('settings')));
    }
    const pairing = connection.pairing;
    const actions = document.getElementById('pairActions');
    if (actions && pairing && pairing.confirmed === true && typeof pairing.id === 'string' &&
        pairing.id.length === 64 && !actions.querySelector('[data-action="cancel"]'))
      actions.appendChild(button('cancel', pairing.id, t('cancel')));
    if (typeof snapshot.usbDriverHint === 'string' && retry && !document.getElementById('usb-driver-action')) {
      const row = retry.closest('.row');
      const label = row && row.querySelector('.row-label');
      if (label) label.textContent = snapshot.usbDriverHint;
      const driver = button('appleDevices', '', 'Apple Devices');
      driver.id = 'usb-driver-action';
      retry.parentElement.prepend(driver);
    }
  };

  const onSnapshot = (snapshot) => {
    const mine = ++revision;
    queueMicrotask(async () => {
      if (mine !== revision) return;
      if (!translation) {
        try {
          translation = await import('./i18n.js');
        } catch (error) {
          console.error('windows page script: no translations', error);
          return;
        }
        if (mine !== revision) return;
      }
      addButtons(snapshot, translation.t);
    });
  };

  // ---- first paint ----
  let painted = false;
  const signalPainted = () => {
    if (painted) return;
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      post('windowsPainted');
    };
    painted = true;
    requestAnimationFrame(() => requestAnimationFrame(once));
    setTimeout(once, 120);
  };

  webview.addEventListener('message', (event) => {
    const message = event.data;
    if (!message || typeof message !== 'object' || message.version !== 1) return;
    if (message.event === 'windowMaximized') {
      showRim(message.data === true);
    } else if (message.event === 'stateSnapshot') {
      const snapshot = message.data && typeof message.data === 'object' ? message.data : {};
      showRim(snapshot.windowMaximized === true);
      onSnapshot(snapshot);
      signalPainted();
    }
  });
})();
