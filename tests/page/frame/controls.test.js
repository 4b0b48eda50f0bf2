// The shared controls: our drop-down lists over real selects, and sliders that send at most one value per 33 ms.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHost, until } from '../host/harness.js';
import { installPageClock, runPageClock, timersFired } from '../host/page_clock.js';
import { screenshot, snapshot, startFrame } from './snapshot.js';

const selectMarkup = (top) => `
  <div class="row" style="position:absolute; top:${top}; right:40px"><span class="row-label">Draw key</span>
    <select id="drawKey" data-setting>
      <optgroup label="Left"><option value="leftShift">Left Shift</option><option value="leftAlt" disabled>Left Alt</option>
      <option value="leftControl" selected>Left Control</option></optgroup>
      <optgroup label="Right"><option value="rightShift">Right Shift</option><option value="rightAlt">Right Alt</option>
      ${Array.from({ length: 14 }, (_, i) => `<option value="extra${i}">Extra key number ${i}</option>`).join('')}</optgroup>
    </select></div>`;

async function withSelect(host, top = '80px') {
  await host.page.evaluate(async (markup) => {
    // The real draw-key list leaves, so the test's own is the only one.
    document.getElementById('touch').innerHTML = '';
    const pane = document.getElementById('connection');
    pane.style.position = 'relative';
    pane.style.minHeight = '100%';
    pane.innerHTML = markup;
    window.changes = 0;
    document.getElementById('drawKey').addEventListener('change', () => (window.changes += 1));
    (await import('./select.js')).syncSelect(document);
  }, selectMarkup(top));
}

const menu = (host) =>
  host.page.evaluate(() => {
    const list = document.querySelector('.select-menu');
    if (!list) return null;
    const box = list.getBoundingClientRect();
    const trigger = document.querySelector('#connection .select-wrap').getBoundingClientRect();
    return {
      highlighted: list.querySelector('.highlighted')?.textContent ?? null,
      checked: list.querySelector('[aria-selected="true"]')?.textContent ?? null,
      groups: [...list.querySelectorAll('.select-group')].map((group) => group.textContent),
      above: box.bottom <= trigger.top,
      height: box.height,
      width: box.width,
    };
  });
const chosen = (host) =>
  host.page.evaluate(() => [
    document.getElementById('drawKey').value,
    document.querySelector('#connection .select-wrap .select-label').textContent,
    window.changes,
  ]);
const pressureOf = (position) => {
  const p = Number(position);
  return Math.round((p < 0 ? 1 + p / 200 : 1 + p / 100) * 1000) / 1000;
};
const sets = (host) => host.printed((e) => e.event === 'pageMessage' && e.action === 'set').map((e) => e.payload);

test('a drop-down shows its choice and follows the keys', async (t) => {
  const host = await startFrame(startHost, until, t, { after: (h) => withSelect(h) });
  const trigger = await host.page.evaluate(() => {
    const wrap = document.querySelector('#connection .select-wrap');
    return [wrap.querySelector('.select-label').textContent, wrap.title, wrap.querySelector('svg').dataset.icon];
  });
  assert.deepEqual(trigger, ['Left Control', 'Left Control', 'chevron-down']);
  await host.page.focus('#drawKey');
  await host.page.keyboard.press('ArrowDown');
  await until(() => menu(host), 'the menu');
  let shown = await menu(host);
  assert.deepEqual([shown.highlighted, shown.checked, shown.groups], ['Left Control', 'Left Control', ['Left', 'Right']]);
  await screenshot(host, 'select-open');
  await host.page.keyboard.press('ArrowUp');
  assert.equal((await menu(host)).highlighted, 'Left Shift', 'the disabled option is skipped');
  await host.page.keyboard.press('End');
  assert.equal((await menu(host)).highlighted, 'Extra key number 13');
  await host.page.keyboard.press('Home');
  assert.equal((await menu(host)).highlighted, 'Left Shift');
  await host.page.keyboard.press('Escape');
  assert.equal(await menu(host), null);
  assert.deepEqual(await chosen(host), ['leftControl', 'Left Control', 0]);

  await host.page.keyboard.press('F4');
  await until(() => menu(host), 'F4 to open');
  await host.page.keyboard.press('ArrowDown');
  await host.page.keyboard.press('Enter');
  assert.equal(await menu(host), null);
  assert.deepEqual(await chosen(host), ['rightShift', 'Right Shift', 1]);
  await until(() => sets(host).length > 0, 'the set message');
  assert.deepEqual(sets(host).at(-1), { key: 'drawKey', value: 'rightShift', display: 'display-a' });

  // Choosing what is already chosen changes nothing.
  await host.page.keyboard.press(' ');
  await until(() => menu(host), 'Space to open');
  await host.page.keyboard.press(' ');
  assert.deepEqual(await chosen(host), ['rightShift', 'Right Shift', 1]);
  assert.equal(sets(host).length, 1);
  assert.equal(await host.page.evaluate(() => document.activeElement.id), 'drawKey');
});

test('near the bottom the menu opens upwards within its size limits', async (t) => {
  const host = await startFrame(startHost, until, t, { after: (h) => withSelect(h, 'calc(100vh - 110px)') });
  await host.page.click('#connection .select-wrap');
  await until(() => menu(host), 'the menu');
  const shown = await menu(host);
  assert.equal(shown.above, true);
  assert.ok(shown.height <= 300, `height ${shown.height}`);
  assert.ok(shown.width <= 420, `width ${shown.width}`);
  await screenshot(host, 'select-upwards');
});

test('the menu closes on an outside press, a scroll, a blur and a resize', async (t) => {
  const host = await startFrame(startHost, until, t, { after: (h) => withSelect(h) });
  const closers = [
    ['an outside press', () => host.page.mouse.click(300, 400)],
    ['a scroll', () => host.page.evaluate(() => document.getElementById('pane-scroll').dispatchEvent(new Event('scroll')))],
    ['a blur', () => host.page.evaluate(() => document.getElementById('drawKey').blur())],
    ['a resize', () => host.windowHost('resize 820 580')],
  ];
  for (const [what, close] of closers) {
    await host.page.click('#connection .select-wrap');
    await until(() => menu(host), `the menu before ${what}`);
    await close();
    await until(async () => (await menu(host)) === null, `${what} to close the menu`);
  }
  assert.deepEqual((await chosen(host)).slice(2), [0]);
});

test('a dragged slider sends about one value per 33 ms, and one more on release', async (t) => {
  const host = await startFrame(startHost, until, t, {
    after: (h) =>
      h.page.evaluate(() => {
        document.getElementById('pencil').innerHTML = '';
        document.getElementById('connection').innerHTML = `
          <div class="row pressure-control"><span class="row-label">Pressure</span>
            <input type="range" id="gamma" data-setting="gamma" data-scale="pressure" min="-100" max="100" step="1" value="0"
              style="width:400px">
            <span data-value-for="gamma"></span><button type="button" data-action="reset" data-id="gamma">Reset</button></div>
          <div class="row"><input type="range" id="pencilSpeed" data-setting="pencilSpeed" min="0.5" max="3" step="0.1" value="1">
            <span data-value-for="pencilSpeed"></span></div>`;
      }),
  });
  // The page's timers run on the test's clock, so the pacing is the page's own and not the machine's load.
  await installPageClock(host);
  const box = await host.page.locator('#gamma').boundingBox();
  const y = box.y + box.height / 2;
  const mouse = host.page.mouse;
  await mouse.move(box.x + box.width / 2, y);
  await mouse.down();
  for (let step = 1; step <= 200; step += 1) {
    await mouse.move(box.x + box.width / 2 + ((step % 40) - 20) * 4, y);
    await runPageClock(host, 5);
  }
  // The browser sends `change` on release only when the value differs from the one at the press, so the drag ends
  // away from where it started.
  await mouse.move(box.x + box.width / 2 + 100, y);
  await runPageClock(host, 40);
  // During the drag the page's only timers are the slider's pacing, each of which sends one value when it fires.
  const during = await timersFired(host);
  await until(() => sets(host).length === during, `the values sent during the drag (${during} sent)`);
  assert.ok(during >= 25 && during <= 32, `${during} set messages in a second`);
  for (const payload of sets(host)) {
    assert.equal(payload.key, 'gamma');
    assert.ok(payload.value >= 0.5 && payload.value <= 2, `exponent ${payload.value}`);
  }
  await mouse.up();
  await until(() => sets(host).length === during + 1, 'the release value');
  const final = await host.page.evaluate(() => Number(document.getElementById('gamma').value));
  assert.equal(sets(host).at(-1).value, pressureOf(final));

  await host.page.click('[data-action="reset"][data-id="gamma"]');
  await until(() => sets(host).at(-1).value === 1 && sets(host).length === during + 2, 'the reset');
  await host.page.evaluate(() => {
    const slider = document.getElementById('gamma');
    slider.value = '0';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    const speed = document.getElementById('pencilSpeed');
    speed.value = '1.5';
    speed.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const shown = await host.page.evaluate(() => [
    document.querySelector('[data-action="reset"][data-id="gamma"]').disabled,
    document.querySelector('[data-value-for="gamma"]').textContent,
    document.querySelector('[data-value-for="pencilSpeed"]').textContent,
  ]);
  assert.deepEqual(shown, [true, '1.00', '1.5×']);
});

test('a snapshot does not move a slider while it is dragged, and does once it is let go', async (t) => {
  const host = await startFrame(startHost, until, t, {
    after: (h) =>
      h.page.evaluate(async () => {
        document.getElementById('pencil').innerHTML = '';
        document.getElementById('connection').innerHTML = `
          <input type="range" id="gamma" data-setting="gamma" data-scale="pressure" min="-100" max="100" step="1"
            value="0" style="width:400px"><span data-value-for="gamma"></span>`;
        // A pane's renderer, as the pane builders hook themselves in.
        const app = await import('./app.js');
        app.registerPane('touch', {
          render: (state) => {
            window.renders = (window.renders ?? 0) + 1;
            app.setSlider(document.getElementById('gamma'), state.settings.gamma);
          },
        });
      }),
  });
  const position = () => host.page.evaluate(() => document.getElementById('gamma').value);
  host.post('stateSnapshot', snapshot('soft_pressure'));
  await until(async () => (await position()) === '50', 'the snapshot value');
  const box = await host.page.locator('#gamma').boundingBox();
  await host.page.mouse.move(box.x + 100, box.y + box.height / 2);
  await host.page.mouse.down();
  await host.page.mouse.move(box.x + 120, box.y + box.height / 2);
  const dragged = await position();
  const renders = () => host.page.evaluate(() => window.renders);
  const before = await renders();
  // The pointer holds still while the snapshot comes, longer than a send's 33 ms apart.
  host.post('stateSnapshot', snapshot('firm_pressure'));
  await until(async () => (await renders()) > before, 'the snapshot during the drag');
  assert.equal(await position(), dragged, 'a snapshot during a drag leaves the slider');
  await host.page.mouse.up();
  await until(() => sets(host).length > 0 && sets(host).at(-1).value === pressureOf(dragged), 'the released value');
  host.post('stateSnapshot', snapshot('firm_pressure'));
  await until(async () => (await position()) === '100', 'the snapshot after the release');
  assert.equal(await host.page.evaluate(() => document.querySelector('[data-value-for="gamma"]').textContent), '2.00');
});
