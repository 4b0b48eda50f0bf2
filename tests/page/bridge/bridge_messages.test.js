// The bridge's messages, against a stand-in for the host's web view object.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { connect, postNative, windowControl } from '../../../src/app/bin/settings/page/bridge.js';

// Records what the page posts and the order in which it listens and posts.
const fakeWebView = () => {
  const log = [];
  const listeners = [];
  return {
    log,
    deliver: (data) => listeners.forEach((listener) => listener({ data })),
    postMessage: (value) => log.push(['post', value]),
    addEventListener: (type, listener) => {
      log.push(['listen', type]);
      listeners.push(listener);
    },
  };
};

test('without a host nothing is sent and nothing fails', () => {
  delete globalThis.chrome;
  postNative('ready');
  windowControl('close');
  connect(() => assert.fail('no host delivers anything'));
});

test('page messages carry version 1 and an empty payload by default; window controls carry no version', () => {
  const webview = fakeWebView();
  globalThis.chrome = { webview };
  postNative('check');
  postNative('pane', { id: 'touch' });
  windowControl('minimize');
  assert.deepEqual(webview.log, [
    ['post', { version: 1, action: 'check', payload: {} }],
    ['post', { version: 1, action: 'pane', payload: { id: 'touch' } }],
    ['post', { type: 'windowControl', action: 'minimize' }],
  ]);
  delete globalThis.chrome;
});

test('connect listens first, then says ready once, and hands on only events of version 1', () => {
  const webview = fakeWebView();
  globalThis.chrome = { webview };
  const received = [];
  connect((event, data) => received.push([event, data]));
  assert.deepEqual(webview.log, [
    ['listen', 'message'],
    ['post', { version: 1, action: 'ready', payload: {} }],
  ]);
  webview.deliver({ version: 1, event: 'navigatePane', data: { pane: 'touch' } });
  webview.deliver({ version: 2, event: 'navigatePane', data: { pane: 'general' } });
  webview.deliver({ version: '1', event: 'navigatePane', data: {} });
  webview.deliver({ event: 'stateSnapshot', data: {} });
  webview.deliver(null);
  webview.deliver('{"version":1}');
  webview.deliver({ version: 1, event: 'windowMaximized', data: false });
  assert.deepEqual(received, [
    ['navigatePane', { pane: 'touch' }],
    ['windowMaximized', false],
  ]);
  delete globalThis.chrome;
});
