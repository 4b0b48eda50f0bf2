// The page's timers on a clock of the test's: once installed, `setTimeout` callbacks run only when the test moves
// the clock on, so pacing and time-outs are the page's own and not the loaded machine's.
export const installPageClock = (host) =>
  host.page.evaluate(() => {
    const clock = { now: 0, next: 1, fired: 0, timers: new Map() };
    window.testClock = clock;
    window.setTimeout = (callback, ms = 0) => {
      const id = clock.next++;
      clock.timers.set(id, { at: clock.now + ms, callback });
      return id;
    };
    window.clearTimeout = (id) => clock.timers.delete(id);
  });

// Moves the clock on by `ms`, running every timer that falls due on the way in the order they fall due.
export const runPageClock = (host, ms) =>
  host.page.evaluate((step) => {
    const clock = window.testClock;
    const end = clock.now + step;
    for (;;) {
      const due = [...clock.timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      clock.timers.delete(due[0]);
      clock.now = due[1].at;
      clock.fired += 1;
      due[1].callback();
    }
    clock.now = end;
  }, ms);

export const pendingTimers = (host) => host.page.evaluate(() => window.testClock.timers.size);

export const timersFired = (host) => host.page.evaluate(() => window.testClock.fired);
