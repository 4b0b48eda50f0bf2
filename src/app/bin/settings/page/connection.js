// The Connection pane and the sidebar footer: what the receiver reports about the iPads, and the buttons that act
// on them. The pane is rebuilt only when what it shows changed, so a focused button or a running countdown survives
// the snapshots that bring nothing new for it.
import { actions, button, hintRow, icon, row, section } from './blocks.js';
import { escapeHtml as esc } from './format.js';
import { batteryIcon, iconMarkup } from './icons.js';
import { getLocale, t } from './i18n.js';

const lab = 'Tessaline Lab';
const byId = (id) => document.getElementById(id);

let lastSignature = null;
let countdownTimer = null;

export const accessMissing = (state) => state?.capabilities?.accessibility === true && state?.accessibility === false;

export const connectionSignature = (state) =>
  JSON.stringify([state?.connection ?? null, accessMissing(state), state?.restart === true]);

const hasWiredState = (device) => typeof device?.wiredState === 'string';

export function wiredStatus(wiredState) {
  if (wiredState === 'disconnected') return { text: t('usb.disconnected'), dot: '' };
  if (wiredState === 'connecting') return { text: t('usb.connecting'), dot: 'ready breathing' };
  return { text: t('usb.waitingForApp'), dot: 'waiting breathing' };
}

const dot = (classes) => `<span class="status-dot ${classes}" aria-hidden="true"></span>`;

// Everything the pane's rules look at, worked out once per rebuild.
function viewOf(state) {
  const connection = state?.connection && typeof state.connection === 'object' ? state.connection : {};
  const connected = connection.connected === true;
  const devices = Array.isArray(connection.devices) ? connection.devices.filter((d) => d && typeof d === 'object') : [];
  const pairing = connection.pairing && typeof connection.pairing === 'object' ? connection.pairing : null;
  const cable = !connected && connection.usbAttached && typeof connection.usbAttached === 'object' ? connection.usbAttached : null;
  const capabilities = state?.capabilities ?? {};
  return {
    connection,
    connected,
    devices,
    pairing,
    cable,
    capabilities,
    model: typeof connection.model === 'string' && connection.model !== '' ? connection.model : 'iPad',
    detected: devices.some((d) => d.available === true) || Boolean(pairing),
    connecting: !connected && !pairing && (connection.connecting === true || connection.busy === true),
    anyPending: devices.some((d) => d.pending === true),
    access: accessMissing(state),
    restart: state?.restart === true,
    wireless: connected && connection.transport !== 'usb',
  };
}

function renderFooter(view) {
  const label = byId('footer-status-label');
  const footer = label?.closest('.sidebar-footer');
  const footerDot = byId('footer-dot');
  const { cable, connected, detected, model } = view;
  let text;
  let name;
  let classes;
  if (cable) {
    const wired = wiredStatus(cable.state);
    text = String(cable.name ?? '');
    name = [text, wired.text].join(' · ');
    classes = wired.dot;
  } else if (connected) {
    text = model;
    name = t('footer.connected', { device: model });
    classes = 'connected breathing';
  } else if (detected) {
    text = model;
    name = t('footer.detected', { device: model });
    classes = 'ready breathing';
  } else {
    text = t('footer.no_ipad');
    name = text;
    classes = '';
  }
  if (label) label.textContent = text;
  if (footer) {
    footer.title = name;
    footer.setAttribute('aria-label', name);
  }
  if (footerDot) footerDot.className = `footer-dot status-dot ${classes}`.trim();
}

const reconnectDisabled = (view) =>
  view.access || view.connection.blocked === true || view.connection.busy === true || Boolean(view.pairing) || view.anyPending;

function transportLabel(transport) {
  if (transport === 'usb') return { icon: 'cable', text: 'USB-C' };
  if (transport === 'wifi') return { icon: 'wifi', text: 'Wi-Fi' };
  return { icon: 'bluetooth', text: t('bluetooth') };
}

function batteryMarkup(connection) {
  const level = connection.battery;
  if (typeof level !== 'number' || !Number.isFinite(level)) return '';
  const charging = connection.charging === true;
  const percent = new Intl.NumberFormat(getLocale(), { style: 'percent' }).format(level / 100);
  const spoken = [t('battery'), percent, charging ? t('charging') : ''].filter(Boolean).join(' ');
  return (
    `<span class="battery" role="img" aria-label="${esc(spoken)}" title="${esc(spoken)}">` +
    `${iconMarkup(batteryIcon(level, charging))}<span class="battery-level" aria-hidden="true">${esc(percent)}</span></span>`
  );
}

function statusDetail(view) {
  const { connection, connected, pairing, cable } = view;
  if (connected) {
    const transport = transportLabel(connection.transport);
    const text = connection.lab === true ? `${transport.text} · ${lab}` : transport.text;
    return `<span class="transport">${iconMarkup(transport.icon)}<span class="transport-text">${esc(text)}</span></span>${batteryMarkup(connection)}`;
  }
  if (pairing) return esc(t('pairTitle'));
  if (view.connecting) return esc(t('connecting'));
  if (cable) {
    const wired = wiredStatus(cable.state);
    return `${dot(wired.dot)}<span>${esc(wired.text)}</span>`;
  }
  return esc(t('openPad'));
}

function wiredDevice(view) {
  const wired = view.devices.filter(hasWiredState);
  if (wired.length === 1) return wired[0];
  return view.devices.find((device) => device.id === view.cable?.id) ?? null;
}

function statusSection(view) {
  const { connection, connected, pairing, cable, capabilities } = view;
  let title;
  if (connected) title = view.model;
  else if (pairing) title = String(pairing.name ?? '');
  else if (view.connecting) title = view.model;
  else if (cable) title = String(cable.name ?? '');
  else title = t('notConnected');
  const help = capabilities.wifi
    ? `<button type="button" class="help-btn" id="wifi-help" aria-label="${esc(t('wifiGuide.title'))}" title="${esc(
        t('wifiGuide.title'),
      )}">${iconMarkup('help')}</button>`
    : '';
  const controls = [];
  if (connected && connection.transport !== 'usb')
    controls.push(button({ action: 'disconnect', id: connection.generation ?? '', label: t('disconnect') }));
  if (cable?.state === 'disconnected') {
    const device = wiredDevice(view);
    if (device && device.wiredState === 'disconnected' && device.canConnect !== false)
      controls.push(
        button({ action: 'reconnect', id: device.id, label: t('usb.reconnect'), primary: true, disabled: reconnectDisabled(view) }),
      );
  }
  let rows =
    `<div class="row status-card" id="status-card">` +
    `<span class="tablet-picture" aria-hidden="true"><span class="tablet-glass"></span></span>` +
    `<div class="row-text"><div class="status-title"><span class="row-label" id="status-title">${esc(title)}</span>${help}</div>` +
    `<span class="row-hint status-detail" id="status-detail">${statusDetail(view)}</span></div>` +
    (controls.length ? `<div class="row-actions">${controls.join('')}</div>` : '') +
    '</div>';
  if (view.access) {
    rows += view.restart
      ? row({ id: 'access', label: t('restartHint'), controls: button({ action: 'restart', label: t('restart') }), className: 'warning-row' })
      : row({
          id: 'access',
          label: t('accessHint', { pane: t('accessibility') }),
          controls: button({ action: 'accessibility', label: t('openSettings'), primary: true }),
          className: 'warning-row',
        });
  }
  return section({ id: 'status', title: 'status', rows });
}

const issueTextKey = (issue) => {
  if (issue === 'localNetwork' || issue === 'firewall') return 'issue.windowsNetwork';
  if (issue === 'poweredOff' || issue === 'unauthorized') return 'issue.windowsBluetooth';
  return `issue.${issue}`;
};

function problemSection(view) {
  const issue = String(view.connection.issue);
  const network = issue === 'localNetwork' || issue === 'firewall';
  const buttons = [
    network
      ? button({ action: 'firewall', label: t('firewall') })
      : button({ action: 'dismissIssue', label: t('dismiss') }),
  ];
  if (view.capabilities.bluetoothSettings && (issue === 'poweredOff' || issue === 'unauthorized'))
    buttons.push(button({ action: issue === 'unauthorized' ? 'bluetoothPrivacy' : 'bluetooth', label: t('openBluetooth') }));
  if (issue === 'mismatch') buttons.push(button({ action: 'releases', label: t('releases') }));
  buttons.push(button({ action: 'retry', label: t('retry') }));
  return section({
    id: 'problem',
    title: 'problem',
    className: 'problem',
    rows: row({ id: 'problem-row', label: t(issueTextKey(issue)), className: 'warning-row', controls: actions(...buttons) }),
  });
}

function pairingSection(view) {
  const { pairing } = view;
  const name = String(pairing.name ?? '') + (pairing.lab === true ? ` · ${lab}` : '');
  const code = String(pairing.code ?? '');
  const digits = [...code].map((digit) => `<span class="pair-digit">${esc(digit)}</span>`).join('');
  const id = typeof pairing.id === 'string' ? pairing.id : '';
  const controls =
    pairing.confirmed === true
      ? ''
      : button({ action: 'cancel', id, label: t('cancel') }) +
        button({ action: 'confirm', id, label: t('confirm'), primary: true, elementId: 'pair-confirm' });
  const rows =
    row({ id: 'pair-device', label: name, hint: t('compare') }) +
    `<div class="row pair-code-row"><span class="pair-code" role="img" aria-label="${esc(code)}">${digits}</span>` +
    '<span class="pair-countdown" id="pair-countdown" aria-live="off"></span></div>' +
    `<div class="row" id="pairActions">${pairing.confirmed === true ? `<span class="row-label">${esc(t('waiting'))}</span>` : ''}` +
    (controls ? `<div class="row-actions">${controls}</div>` : '') +
    '</div>';
  return section({ id: 'pairing-card', title: 'pairTitle', rows });
}

const remainingSeconds = (expires) => Math.max(0, Math.ceil((Number(expires) - Date.now()) / 1000));

export function countdownText(seconds) {
  if (seconds <= 0) return t('pairExpired');
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

function drawCountdown(expires) {
  const seconds = Number.isFinite(Number(expires)) ? remainingSeconds(expires) : 0;
  const shown = byId('pair-countdown');
  if (shown) {
    shown.textContent = countdownText(seconds);
    shown.classList.toggle('expired', seconds === 0);
  }
  const confirm = byId('pair-confirm');
  if (confirm && seconds === 0) confirm.disabled = true;
  if (seconds === 0 && countdownTimer !== null) {
    clearInterval(countdownTimer);
    countdownTimer = null;
  }
  return seconds;
}

function startCountdown(view) {
  if (!view.pairing) return;
  const expires = view.pairing.expires;
  if (drawCountdown(expires) > 0) countdownTimer = setInterval(() => drawCountdown(expires), 1000);
}

const needsPairing = (device) => device.paired !== true || device.repair === true;

function deviceRow(device, view) {
  const { connected, connection } = view;
  const parts = device.lab === true ? [lab] : [];
  const controls = [];
  const name = String(device.name ?? '');
  const id = device.id ?? '';
  const forgettable = device.paired === true && device.canForget !== false && device.pending !== true;
  const occupied = device.busy === true && device.wired !== true && needsPairing(device);
  const forget = () => button({ action: 'forget', id, label: t('forget'), name });
  if (hasWiredState(device)) {
    if (forgettable && !connected) controls.push(forget());
    if (device.paired !== true) parts.push(wiredStatus(device.wiredState).text);
  } else {
    if (device.pending === true) parts.push(t('connecting'));
    else if (device.wired === true) parts.push('USB-C');
    else if (occupied) parts.push(t('releaseToPair'));
    else if (device.busy === true) parts.push(t('otherComputer'));
    else if (device.available !== true && !connected && name !== (connection.usbAttached?.name ?? null)) parts.push(t('unavailable'));
    else if (device.repair === true) parts.push(t('repair'));
    if (device.available === true && device.weakSignal === true) parts.push(t('weak'));
    if (forgettable && (!connected || connection.transport === 'usb')) controls.push(forget());
  }
  if (device.pending === true) controls.push(button({ action: 'cancelPending', id, label: t('cancel') }));
  else if (device.available === true && !occupied && (!connected || device.canConnect === true)) {
    const action = needsPairing(device) ? 'pair' : 'reconnect';
    controls.push(
      button({
        action,
        id,
        label: t('connectDevice'),
        primary: true,
        // A reconnect also waits while the receiver is busy, as every reconnect button does.
        disabled: connection.blocked === true || view.anyPending || (action === 'reconnect' && reconnectDisabled(view)),
      }),
    );
  }
  return row({ label: name, hint: parts.join(' · '), controls: controls.join(''), className: 'device-row', attrs: ` data-device="${esc(id)}"` });
}

function currentPaired(view, paired) {
  if (!view.wireless) return null;
  const marked = paired.find((device) => device.current === true);
  if (marked) return marked;
  const named = paired.filter(
    (device) => device.name === view.model && (device.lab === true) === (view.connection.lab === true),
  );
  return named.length === 1 && !('current' in named[0]) ? named[0] : null;
}

function offlineHelp() {
  return (
    `<div class="offline-help" id="offline-help">${iconMarkup('wifi')}<p>${esc(t('offlineWindows'))}</p>` +
    `<div class="link-actions">${button({ action: 'mobileHotspot', label: t('mobileHotspot'), noId: true, className: 'btn-link' })}` +
    `${button({ action: 'firewall', label: t('firewall'), noId: true, className: 'btn-link' })}</div></div>`
  );
}

function deviceSections(view) {
  const { connection, connected, devices, cable, model } = view;
  const paired = devices.filter((device) => device.paired === true);
  const current = currentPaired(view, paired);
  const firstRow = view.wireless && connection.canForget === true;
  let pairedRows = '';
  if (firstRow)
    pairedRows += row({
      id: 'connected-device',
      label: model,
      hint: connection.lab === true ? lab : undefined,
      className: 'device-row',
      controls: button({ action: 'forgetConnected', id: connection.generation ?? '', label: t('forget'), name: model }),
    });
  for (const device of paired) if (!(firstRow && device === current)) pairedRows += deviceRow(device, view);
  const offline =
    !connected &&
    !cable &&
    connection.connecting !== true &&
    connection.busy !== true &&
    !connection.issue &&
    paired.some((device) => device.available !== true && device.pending !== true);
  let html = '';
  if (pairedRows || offline) html += section({ id: 'paired', title: 'paired', rows: pairedRows, footer: offline ? offlineHelp() : undefined });

  const pairedIds = new Set(paired.map((device) => device.id));
  const wiredDevices = devices.filter(hasWiredState);
  const available = devices
    .filter((device) => device.paired !== true && device.current !== true && !pairedIds.has(device.id))
    .filter((device) => {
      if (!hasWiredState(device)) return device.available === true || device.pending === true;
      if (!connected && cable && (wiredDevices.length === 1 || device.id === cable.id)) return false;
      if (device.current === false) return true;
      if (connected && (device.name === model || device.name === 'iPad (USB-C)')) return false;
      return !paired.some((other) => other.name === device.name);
    });
  if (available.length)
    html += section({ id: 'available', title: 'available', rows: available.map((device) => deviceRow(device, view)).join('') });
  return html;
}

function guideSection(view) {
  const { capabilities } = view;
  const wifi = capabilities.wifi === true;
  const rows =
    row({ id: 'guide-usb', labelHtml: `${icon('cable')}<span>USB-C</span>`, hint: t('usbGuide'), className: 'guide-row' }) +
    row({
      id: 'guide-wireless',
      labelHtml: wifi
        ? `${icon('wifi')}<span>${esc(`Wi-Fi · ${t('bluetooth')}`)}</span>`
        : `${icon('bluetooth')}<span>${esc(t('bluetooth'))}</span>`,
      hint: t('btGuide'),
      className: 'guide-row',
    }) +
    (capabilities.mobileHotspot5GHz ? hintRow(t('hotspotGuide')) : '');
  return section({ id: 'connect', title: 'connect', rows });
}

function paneMarkup(view) {
  const { connection, connected, pairing, cable, devices } = view;
  let html = statusSection(view);
  if (!view.access && !connected && !pairing && connection.issue) html += problemSection(view);
  if (pairing) html += pairingSection(view);
  if (!pairing && !view.access) html += deviceSections(view);
  const guide =
    !view.access &&
    !pairing &&
    !connected &&
    !connection.issue &&
    !cable &&
    !devices.some((d) => d.pending === true || d.paired === true || d.wired === true || hasWiredState(d));
  if (guide) html += guideSection(view);
  if (connected && connection.setupComplete === false)
    html += `<p class="pane-footer" id="test-hint">${esc(t('testHint'))}</p>`;
  return html;
}

function focusedKey(pane) {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || !pane.contains(active)) return null;
  return { tag: active.tagName, action: active.dataset.action, id: active.dataset.id, elementId: active.id };
}

function restoreFocus(pane, key) {
  if (!key) return;
  const match = [...pane.querySelectorAll('button, summary')].find(
    (element) =>
      element.tagName === key.tag &&
      element.dataset.action === key.action &&
      element.dataset.id === key.id &&
      (key.action !== undefined || element.id === key.elementId),
  );
  match?.focus({ preventScroll: true });
}

// Renders the pane and the footer from a snapshot, unless nothing they show has changed.
export function renderConnection(state) {
  const signature = connectionSignature(state);
  if (signature === lastSignature) return false;
  lastSignature = signature;
  const view = viewOf(state);
  renderFooter(view);
  const pane = byId('connection');
  if (!pane) return true;
  const focus = focusedKey(pane);
  if (countdownTimer !== null) {
    clearInterval(countdownTimer);
    countdownTimer = null;
  }
  pane.innerHTML = paneMarkup(view);
  restoreFocus(pane, focus);
  startCountdown(view);
  return true;
}
