// The Linux stand-in of the settings window's browser control: it drives Debian's chromium through playwright-core
// and speaks JSON lines with the settings program over this process's standard input and output (docs/webview.md).
// The page talks to the program only through these pipes: its own network is closed by its CSP.
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const browserPath = '/usr/bin/chromium';
const consoleFile = process.env.TESSALINE_WEBVIEW_CONSOLE;
const cdpFile = process.env.TESSALINE_WEBVIEW_CDP_FILE;
const headed = process.env.TESSALINE_WEBVIEW_HEADED === '1' && Boolean(process.env.DISPLAY);

// The page address carries the run's secret; nothing this process writes (its errors, the console file) may
// repeat it.
let secret = null;
const redact = (text) => (secret ? String(text).split(secret).join('<secret>') : String(text));

const send = (message) => process.stdout.write(`${JSON.stringify(message)}\n`);
const complain = (what, error) => process.stderr.write(`webview host: ${what}: ${redact(error?.message ?? error)}\n`);
const report = (entry) => {
  if (consoleFile) appendFileSync(consoleFile, `${redact(JSON.stringify(entry))}\n`);
};

// The page's `window.chrome.webview`, as the runtime gives it on Windows. Messages leave through the bindings;
// events come in through the dispatcher the host calls.
const shim = `(() => {
  const post = globalThis.__tessalineWebMessage ?? ((json) => globalThis.__tessalineWebMessage(json));
  const reportViolation = globalThis.__tessalineReport ?? ((json) => globalThis.__tessalineReport(json));
  const target = new EventTarget();
  const webview = Object.freeze({
    postMessage(value) {
      const json = JSON.stringify(value);
      post(json === undefined ? 'null' : json);
    },
    addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
  });
  Object.defineProperty(globalThis, 'chrome', { value: Object.freeze({ webview }), configurable: false });
  Object.defineProperty(globalThis, '__tessalineWebviewDispatch', {
    value: (json) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
  });
  document.addEventListener('securitypolicyviolation', (event) => {
    reportViolation(JSON.stringify({
      violatedDirective: event.violatedDirective,
      effectiveDirective: event.effectiveDirective,
      blockedURI: event.blockedURI,
      sourceFile: event.sourceFile,
      lineNumber: event.lineNumber,
    }));
  });
})();`;

let context = null;
let page = null;
let nextQuestion = 1;
const questions = new Map();
const cancelledRequests = new WeakSet();

const ask = (type, uri) =>
  new Promise((resolve) => {
    const id = nextQuestion++;
    questions.set(id, resolve);
    send({ type, id, uri });
  });

const isMainDocument = (request) => request.isNavigationRequest() && request.frame() === page.mainFrame();

async function start(message) {
  const args = cdpFile ? ['--remote-debugging-port=0'] : [];
  context = await chromium.launchPersistentContext(message.userDataFolder, {
    executablePath: browserPath,
    headless: !headed,
    args,
    viewport: { width: 780, height: 560 },
  });
  page = context.pages()[0] ?? (await context.newPage());

  await context.exposeBinding('__tessalineWebMessage', (source, json) => {
    if (source.page !== page || typeof json !== 'string') return;
    // The sender is the frame's address as the browser knows it, never what the page says.
    send({ type: 'webMessage', source: source.frame.url(), json });
  });
  await context.exposeBinding('__tessalineReport', (source, json) => {
    if (typeof json === 'string') report({ kind: 'securitypolicyviolation', ...JSON.parse(json) });
  });
  await context.addInitScript(shim);

  await context.route('**/*', async (route, request) => {
    if (request.isNavigationRequest()) {
      const cancel = await ask('navigationStarting', request.url());
      if (cancel) {
        cancelledRequests.add(request);
        return route.abort('aborted');
      }
    }
    return route.continue();
  });
  context.on('page', async (opened) => {
    const handled = await ask('newWindowRequested', opened.url());
    if (handled) await opened.close().catch(() => {});
  });
  page.on('requestfinished', async (request) => {
    if (!isMainDocument(request)) return;
    const response = await request.response();
    send({ type: 'navigationCompleted', isSuccess: Boolean(response) && response.status() < 400 });
  });
  page.on('requestfailed', (request) => {
    if (isMainDocument(request) && !cancelledRequests.has(request))
      send({ type: 'navigationCompleted', isSuccess: false });
  });
  page.on('console', (entry) => {
    // The browser tells of a refused load in the console too; the page's own violation event already made the
    // one line for it.
    if (entry.type() !== 'error' || entry.text().includes('Content Security Policy')) return;
    report({ kind: 'console', text: entry.text(), location: entry.location() });
  });
  page.on('pageerror', (error) => report({ kind: 'pageerror', message: error.message, stack: error.stack }));

  if (cdpFile) {
    const [port] = readFileSync(join(message.userDataFolder, 'DevToolsActivePort'), 'utf8').split('\n');
    writeFileSync(cdpFile, `http://127.0.0.1:${port}\n`);
  }
  send({ type: 'started' });
}

// Posted events reach the page in the order they were posted.
let delivery = Promise.resolve();
const deliver = (json) => {
  delivery = delivery
    .then(() => page.evaluate((text) => globalThis.__tessalineWebviewDispatch?.(text), json))
    .catch((error) => complain('could not post to the page', error));
};

const handlers = {
  start: (message) =>
    start(message).catch((error) => {
      send({ type: 'failed', message: redact(error.message) });
      process.exit(1);
    }),
  addScript: (message) => context.addInitScript(message.script),
  navigate: (message) => {
    secret = new URL(message.uri).pathname.split('/')[1] || null;
    page.goto(message.uri, { waitUntil: 'commit' }).catch(() => {});
  },
  post: (message) => deliver(message.json),
  bounds: (message) => page.setViewportSize({ width: message.width, height: message.height }),
  theme: (message) => page.emulateMedia({ colorScheme: message.scheme === 'automatic' ? null : message.scheme }),
  visible: () => {},
  focus: () => page.bringToFront(),
  navigationDecision: (message) => questions.get(message.id)?.(message.cancel === true),
  newWindowDecision: (message) => questions.get(message.id)?.(message.handled === true),
};

// Requests are carried out one after another, in the order they came; a guard decision is taken at once, since
// the request it answers may be what the queue waits for.
let queue = Promise.resolve();
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch (error) {
    complain('unreadable line', error);
    return;
  }
  const handler = handlers[message?.type];
  if (!handler) return complain('unknown request', message?.type);
  if (message.type.endsWith('Decision')) {
    handler(message);
    questions.delete(message.id);
    return;
  }
  queue = queue.then(() => handler(message)).catch((error) => complain(message.type, error));
});
// The program closed its end: it is going away, and so does the browser.
lines.on('close', async () => {
  await context?.close().catch(() => {});
  process.exit(0);
});
