// Navigation: the stored layout, the toggle and its shortcut, pane switching, the top strip's fitting steps,
// the caption buttons, dragging by the blank header and the drag exclusions.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { delay, startHost, until } from '../host/harness.js';
import { screenshot, snapshot, startFrame, untilAtRest } from './snapshot.js';

const bodyLayout = (host) => host.page.evaluate(() => document.body.className);
const messages = (host, action) => host.printed((e) => e.event === 'pageMessage' && e.action === action);
const controls = (host) => host.printed((e) => e.event === 'windowControl').map((e) => e.action);

async function reloadWith(host, script, argument) {
  await host.context.addInitScript(script, argument);
  const readies = messages(host, 'ready').length;
  await host.page.reload();
  await until(() => messages(host, 'ready').length > readies, 'the reloaded page');
}

test('the stored layout decides the start, and anything but top gives the sidebar', async (t) => {
  for (const [stored, expected] of [
    ['top', 'top-nav'],
    ['x', 'side-nav'],
    [null, 'side-nav'],
  ]) {
    await t.test(`stored ${stored}`, async (t2) => {
      const host = await startFrame(startHost, until, t2, {
        before: (h) =>
          reloadWith(h, (value) => {
            if (value === null) localStorage.removeItem('tessaline.navLayout');
            else localStorage.setItem('tessaline.navLayout', value);
          }, stored),
      });
      assert.equal(await bodyLayout(host), expected);
    });
  }
});

test('a storage that throws leaves the sidebar and the toggle still works', async (t) => {
  const host = await startFrame(startHost, until, t, {
    before: (h) =>
      reloadWith(h, () => {
        const refuse = () => {
          throw new DOMException('denied', 'SecurityError');
        };
        Storage.prototype.getItem = refuse;
        Storage.prototype.setItem = refuse;
      }),
  });
  assert.equal(await bodyLayout(host), 'side-nav');
  await host.page.click('#sideToggle');
  await until(async () => (await bodyLayout(host)) === 'top-nav', 'the top layout');
});

test('Ctrl+Shift+S toggles and stores the layout; the tooltip says which way it goes', async (t) => {
  const host = await startFrame(startHost, until, t);
  const toggle = () =>
    host.page.evaluate(() => [
      document.body.className,
      document.getElementById('sideToggle').title,
      document.getElementById('sideToggle').getAttribute('aria-label'),
      localStorage.getItem('tessaline.navLayout'),
    ]);
  assert.deepEqual(await toggle(), ['side-nav', 'Hide sidebar (Ctrl+Shift+S)', 'Hide sidebar (Ctrl+Shift+S)', null]);
  await host.page.keyboard.press('Control+Shift+KeyS');
  await until(async () => (await toggle())[0] === 'top-nav', 'the top layout');
  assert.deepEqual(await toggle(), ['top-nav', 'Show sidebar (Ctrl+Shift+S)', 'Show sidebar (Ctrl+Shift+S)', 'top']);
  await untilAtRest(host, until, 'the morph to end');
  await screenshot(host, 'top-layout');
  await host.page.keyboard.press('Control+Shift+KeyS');
  await until(async () => (await toggle())[0] === 'side-nav', 'the side layout');
  assert.equal((await toggle())[3], 'side');
});

test('Ctrl+1 to Ctrl+4 switch panes and post each switch; navigatePane mapping shows Pencil', async (t) => {
  const host = await startFrame(startHost, until, t);
  const shown = () =>
    host.page.evaluate(() => [
      [...document.querySelectorAll('#pane-scroll > .pane')].filter((pane) => !pane.hidden).map((pane) => pane.id),
      document.querySelector('.nav-tab[aria-current="page"]').dataset.pane,
      document.getElementById('pane-title').textContent,
    ]);
  const expected = [
    ['2', 'pencil', 'Pencil'],
    ['3', 'touch', 'Touch'],
    ['4', 'general', 'General'],
    ['1', 'connection', 'Connection'],
  ];
  for (const [digit, pane, title] of expected) {
    const before = messages(host, 'pane').length;
    await host.page.keyboard.press(`Control+Digit${digit}`);
    await until(() => messages(host, 'pane').length > before, `the pane message of Ctrl+${digit}`);
    assert.deepEqual(messages(host, 'pane').at(-1).payload, { id: pane });
    assert.deepEqual(await shown(), [[pane], pane, title]);
  }
  const navigated = messages(host, 'pane').length;
  host.post('navigatePane', { pane: 'mapping' });
  await until(async () => (await shown())[1] === 'pencil', 'the Pencil pane');
  // The pane shows before its message has come through the host.
  await until(() => messages(host, 'pane').length > navigated, 'the pane message of the navigation');
  assert.deepEqual(messages(host, 'pane').at(-1).payload, { id: 'pencil' });
  const count = messages(host, 'pane').length;
  host.post('navigatePane', { pane: 'nowhere' });
  host.post('navigatePane', { pane: 'touch' });
  await until(async () => (await shown())[1] === 'touch', 'the Touch pane');
  // A message for the unknown pane would come before the Touch pane's.
  await until(() => messages(host, 'pane').length > count, 'the pane message of the Touch pane');
  assert.equal(messages(host, 'pane').length, count + 1, 'an unknown pane changes nothing');
  assert.deepEqual(messages(host, 'pane').at(-1).payload, { id: 'touch' });
});

test('with reduced motion a layout change is immediate', async (t) => {
  const host = await startFrame(startHost, until, t);
  await host.page.emulateMedia({ reducedMotion: 'reduce' });
  assert.equal(await host.page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches), true);
  // The style sheet's own transitions shrink to a millisecond; the morph's scripted animations do not start.
  const morphing = await host.page.evaluate(() => {
    document.getElementById('sideToggle').click();
    return document.getAnimations().filter((animation) => !(animation instanceof CSSTransition)).length;
  });
  assert.equal(morphing, 0);
  assert.equal(await bodyLayout(host), 'top-nav');
});

test('a narrowing window steps the top strip through its sizes until tabs show icons with tooltips', async (t) => {
  const host = await startFrame(startHost, until, t, { first: snapshot('german') });
  // The permission button is the widest header action; with it the strip runs out of room at the minimum size.
  await host.page.evaluate(() => {
    document.getElementById('header-perm-btn').hidden = false;
  });
  await host.page.keyboard.press('Control+Shift+KeyS');
  await until(async () => (await bodyLayout(host)) === 'top-nav', 'the top layout');
  const seen = new Set();
  for (let width = 1000; width >= 700; width -= 10) {
    await host.windowHost(`resize ${width} 560`);
    await until(async () => (await host.page.evaluate(() => innerWidth)) === width, `width ${width}`);
    const read = () => host.page.evaluate(() => {
      const nav = document.querySelector('.sidebar-nav');
      const brand = document.querySelector('.brand').getBoundingClientRect();
      const actions = document.getElementById('header-actions').getBoundingClientRect();
      const strip = nav.getBoundingClientRect();
      return {
        steps: ['tight', 'cramped', 'crowded', 'packed'].filter((step) => nav.classList.contains(step)),
        titles: [...nav.querySelectorAll('.nav-tab')].map((tab) => tab.title),
        icons: [...nav.querySelectorAll('.nav-tab .nav-icon')].map((icon) => getComputedStyle(icon).display),
        fits: strip.left >= brand.right + 8 - 0.5 && strip.right <= actions.left - 8 + 0.5,
        where: [brand.right, strip.left, strip.right, actions.left].map(Math.round).join(' '),
      };
    });
    // Text and header actions settle a little after a resize; the strip must fit once they have.
    let state = await read();
    for (let tries = 0; tries < 40 && !state.steps.includes('packed') && !state.fits; tries += 1) {
      await delay(50);
      state = await read();
    }
    for (const step of state.steps) seen.add(step);
    if (state.steps.includes('packed')) {
      assert.deepEqual(state.titles, ['Verbindung', 'Pencil', 'Touch', 'Allgemein']);
      assert.ok(state.icons.every((display) => display !== 'none'), 'packed tabs show their icons');
      if (!seen.has('shot')) {
        seen.add('shot');
        await screenshot(host, 'top-packed');
      }
    } else {
      assert.deepEqual(state.titles, ['', '', '', '']);
      assert.ok(state.icons.every((display) => display === 'none'), 'top tabs show labels without icons');
      assert.ok(state.fits, `the strip fits at ${width}: ${state.where}`);
    }
  }
  for (const step of ['tight', 'cramped', 'crowded', 'packed']) assert.ok(seen.has(step), `${step} was used`);
});

test('the caption buttons send their window controls and the window host shows the effect', async (t) => {
  const host = await startFrame(startHost, until, t);
  await host.page.click('[data-window="toggleMaximize"]');
  await until(async () => (await host.dump()).maximized === true, 'the window to be maximised');
  await host.page.click('[data-window="toggleMaximize"]');
  await until(async () => (await host.dump()).maximized === false, 'the window to be restored');
  await host.page.click('[data-window="minimize"]');
  await until(async () => (await host.dump()).minimized === true, 'the window to be minimised');
  assert.deepEqual(controls(host), ['toggleMaximize', 'toggleMaximize', 'minimize']);
});

test('a press on the blank header drags after 3 pixels, and a double-click maximises', async (t) => {
  const host = await startFrame(startHost, until, t);
  const { x, y } = await host.page.evaluate(() => {
    const header = document.querySelector('header').getBoundingClientRect();
    const actions = document.getElementById('header-actions').getBoundingClientRect();
    return { x: Math.round((header.left + actions.left) / 2) + 100, y: Math.round(header.top + header.height / 2) };
  });
  const mouse = host.page.mouse;
  await mouse.move(x, y);
  await mouse.down();
  await mouse.move(x + 2, y);
  await mouse.up();
  // What the page sends arrives in order: once a later pane message is here, a drag would have been too.
  const panes = messages(host, 'pane').length;
  await host.page.keyboard.press('Control+Digit1');
  await until(() => messages(host, 'pane').length > panes, 'the later pane message');
  assert.deepEqual(controls(host), [], 'a 2-pixel move sends nothing');
  await mouse.down();
  await mouse.move(x + 3, y);
  await mouse.move(x + 20, y);
  await mouse.up();
  await until(() => controls(host).length > 0, 'the drag');
  assert.deepEqual(controls(host), ['startDrag']);
  // A press on a control is not the title bar.
  const search = await host.page.locator('#topSearchBtn').boundingBox();
  await mouse.move(search.x + 4, search.y + 4);
  await mouse.down();
  await mouse.move(search.x + 14, search.y + 4);
  await mouse.up();
  await host.page.keyboard.press('Escape');
  await mouse.dblclick(x + 40, y);
  await until(() => controls(host).length > 1, 'the double-click');
  assert.deepEqual(controls(host), ['startDrag', 'toggleMaximize']);
});

test('windowMaximized, as a flag or an object, swaps the middle caption button', async (t) => {
  const host = await startFrame(startHost, until, t);
  const middle = () =>
    host.page.evaluate(() => {
      const button = document.querySelector('[data-window="toggleMaximize"]');
      return [button.querySelector('svg').dataset.icon, button.getAttribute('aria-label'), button.title];
    });
  for (const [data, expected] of [
    [true, ['restore', 'Restore', 'Restore']],
    [false, ['maximize', 'Maximize', 'Maximize']],
    [{ windowMaximized: true }, ['restore', 'Restore', 'Restore']],
    ['yes', ['restore', 'Restore', 'Restore']],
    [{ windowMaximized: false }, ['maximize', 'Maximize', 'Maximize']],
  ]) {
    host.post('windowMaximized', data);
    await until(async () => (await middle())[0] === expected[0], `the ${expected[0]} icon for ${JSON.stringify(data)}`);
    assert.deepEqual(await middle(), expected, JSON.stringify(data));
  }
  host.post('stateSnapshot', snapshot('maximized'));
  await until(async () => (await middle())[0] === 'restore', 'the snapshot flag');
});

test('window metrics set the header height and the toggle inset; bad values are ignored', async (t) => {
  const host = await startFrame(startHost, until, t);
  const geometry = () =>
    host.page.evaluate(() => [
      document.querySelector('header').getBoundingClientRect().height,
      document.getElementById('sideToggle').getBoundingClientRect().left,
    ]);
  assert.deepEqual(await geometry(), [40, 16]);
  await host.page.evaluate(() => window.__applyWindowMetrics(24, 80));
  assert.deepEqual(await geometry(), [48, 80]);
  for (const bad of [
    [0, -3],
    [Number.NaN, Number.POSITIVE_INFINITY],
    ['30', null],
  ]) {
    await host.page.evaluate(([a, b]) => window.__applyWindowMetrics(a, b), bad);
    assert.deepEqual(await geometry(), [48, 80], JSON.stringify(bad));
  }
  await host.page.evaluate(() => window.__applyWindowMetrics(20, 16));
  assert.deepEqual(await geometry(), [40, 16]);
});

test('drag exclusions: none while the search is open, the sidebar and its controls otherwise', async (t) => {
  const host = await startFrame(startHost, until, t);
  const last = () => messages(host, 'syncDragExclusions').at(-1)?.payload;
  await until(() => last(), 'the first exclusions');
  const side = await host.page.evaluate(() => Math.round(document.getElementById('side').getBoundingClientRect().width));
  assert.equal(last().width, side);
  assert.equal(last().rects.length, 6, 'the toggle, the header actions and four tabs');
  for (const rect of last().rects) assert.ok(rect.width > 0 && rect.height > 0);
  await host.page.keyboard.press('Control+KeyK');
  await until(() => last().width === 0 && last().rects.length === 0, 'no exclusions while searching');
  await host.page.keyboard.press('Escape');
  await until(() => last().width === side, 'the exclusions back');
  await host.page.keyboard.press('Control+Shift+KeyS');
  await until(() => last().width === 0 && last().rects.length === 6, 'no sidebar in the top layout');
});
