import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

// A state snapshot in the shape the settings program sends, for driving the page without a backend.
export function snapshot(overrides = {}) {
  const base = {
    version: 1,
    preferredLanguages: ['en-US'],
    appVersion: '0.3.0',
    build: '0.3.0.0',
    capabilities: {
      accessibility: false,
      inputMonitoring: false,
      bluetoothSettings: true,
      launchAtLogin: true,
      wifi: true,
      mobileHotspot5GHz: true,
      updates: true,
      automaticUpdates: true,
      activation: false,
      deviceControl: false,
      commandKey: false,
      gestures: ['rightClick', 'middleClick', 'undo', 'redo', 'pan', 'brushLarger', 'brushSmaller', 'zoomIn', 'zoomOut', 'disabled'],
      drawKeys: ['leftShift', 'rightShift', 'leftControl', 'rightControl', 'leftAlt', 'rightAlt'],
      shortcuts: { undo: 'Ctrl+Z', redo: 'Ctrl+Shift+Z', brushLarger: ']', brushSmaller: '[', zoomIn: 'Ctrl+=', zoomOut: 'Ctrl+−' },
    },
    tabletModel: 'iPad Pro 11-inch',
    settings: { display: null, gamma: 1, pencilSpeed: 1, fingerSpeed: 1, scroll: true, naturalScroll: false },
    connection: { connected: false, busy: false, pairing: null, model: 'iPad', availability: 'available' },
    displays: [],
    windowMaximized: false,
  };
  return { ...base, ...overrides };
}

// Starts the real page's host and hands it its first snapshot; gives the host once the frame has started.
export async function startFrame(startHost, until, t, { theme = 'light', first = snapshot(), before } = {}) {
  const host = await startHost(t, { program: 'settings-scripted-host', theme });
  if (before) await before(host);
  host.post('stateSnapshot', first);
  await until(
    () => host.page.evaluate(() => !document.getElementById('win-caption-controls').hidden),
    'the navigation to start',
  );
  return host;
}

// Screenshots go beside the build's programs, for a person to look at.
const shots = join(process.env.TESSALINE_BIN_DIR ?? '.', '..', 'page-screenshots', 'frame');

export async function screenshot(host, name) {
  mkdirSync(shots, { recursive: true });
  const path = join(shots, `${name}.png`);
  await host.page.screenshot({ path });
  console.log(`screenshot ${path}`);
  return path;
}

