// The page's side of the bridge to the program. Messages go out through the host's web view object and events
// come back through it; without a host (the page opened on its own) nothing is sent.

const webview = () => globalThis.chrome?.webview;

export function postNative(action, payload = {}) {
  webview()?.postMessage({ version: 1, action, payload });
}

export function windowControl(action) {
  webview()?.postMessage({ type: 'windowControl', action });
}

// Hands `receive(event, data)` every event of version 1, then tells the program the page is ready.
export function connect(receive) {
  const host = webview();
  if (!host) return;
  host.addEventListener('message', (message) => {
    const envelope = message.data;
    if (envelope === null || typeof envelope !== 'object' || envelope.version !== 1) return;
    receive(envelope.event, envelope.data);
  });
  postNative('ready');
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const present = (value) => value !== undefined && value !== null;
const first = (...values) => values.find(present);

const olderStatus = (phase, windowsAction) => {
  if (phase === 'current') return 'upToDate';
  if (phase === 'failed') return 'error';
  if (phase === 'progress') return windowsAction === 'install' ? 'readyToInstall' : 'downloading';
  return phase;
};

// The update as the page shows it, from the snapshot's `updateState` or, for an older program, its `update`.
export function desktopUpdate(snapshot) {
  const source = isObject(snapshot) ? snapshot : {};
  const state = isObject(source.updateState) ? source.updateState : {};
  const older = isObject(source.update) ? source.update : {};
  const capabilities = isObject(source.capabilities) ? source.capabilities : {};
  const settings = isObject(source.settings) ? source.settings : {};
  const phase = older.phase;

  const status = first(state.status, olderStatus(phase, older.windowsAction), 'idle');
  return {
    status,
    supported: capabilities.updates === false ? false : first(state.supported, Boolean(capabilities.updates)),
    canCheckForUpdates: first(state.canCheckForUpdates, source.canCheck, false),
    automaticallyChecks: first(state.automaticallyChecks, settings.automatic, false),
    availableVersion: first(state.availableVersion, phase === 'available' ? older.value : undefined) ?? null,
    errorMessage: first(state.errorMessage, phase === 'failed' ? older.value : undefined) ?? null,
    downloadProgress: state.downloadProgress,
    installing: first(state.installing, phase === 'installing'),
    actionable: ['available', 'downloading', 'readyToInstall'].includes(status),
    cancelDownload: status === 'downloading' && older.windowsAction === 'cancel',
  };
}
