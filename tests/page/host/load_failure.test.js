// A main document that cannot load is told to the program.
import { test } from 'node:test';

import { startHost } from './harness.js';

test('a failed load of the page gives the navigation-failed event', async (t) => {
  const host = await startHost(t);
  await host.context.setOffline(true);
  await host.page.reload().catch(() => {});
  await host.next((e) => e.event === 'navigationFailed', 'the navigation-failed event');
  await host.context.setOffline(false);
  // The browser's own account of the failed load is not a fault of the page.
  host.takeConsole();
});
