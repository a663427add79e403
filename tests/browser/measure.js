'use strict';
// Measurement, not a test: a 10-minute match at 10 packets a second, sent as
// fast as the server takes them, while the overlay draws every snapshot.
// Prints the JavaScript heap and DOM node count after each match minute and
// the redraw time per message (applyMsg plus the layout it causes) and per
// frame (the timer cards plus the layout they cause).
//
//   node tests/browser/measure.js [minutes]
const fs = require('node:fs');
const path = require('node:path');
const h = require('./lib/harness');

const MINUTES = Number(process.argv[2]) || 10;
const PER_SECOND = 10;
const ITEMS = [63, 1, 102, 263, 50, 127, 116, 166, 180, 254, 42, 43, 188, 40, 44, 216];

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// After a forced collection: the JavaScript heap, the nodes in the document,
// and Blink's node counter (which also counts detached nodes its own
// collector has not reclaimed yet).
async function sample(cdp, page) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  const attached = await page.evaluate(() => document.getElementsByTagName('*').length);
  return { heapKiB: Math.round(heap.usedSize / 1024), elements: attached, blinkNodes: dom.nodes, listeners: dom.jsEventListeners };
}

async function main() {
  const friendsFile = path.join(h.tempDir('skryer-measure-'), 'friends.json');
  const server = await h.startServer(['--friends', friendsFile]);
  const browser = await h.launch();
  try {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    await page.waitForFunction(() => connected);
    const cdp = await page.context().newCDPSession(page);
    // Durations go into a buffer allocated up front, so that the measurement
    // itself does not grow the heap it measures.
    await page.evaluate((n) => {
      const original = window.applyMsg;
      window.redraws = new Float64Array(n + 100);
      window.redrawCount = 0;
      window.applyMsg = function (m, fresh) {
        performance.mark('redraw-start');
        original(m, fresh);
        void document.body.offsetHeight;
        performance.mark('redraw-end');
        window.redraws[window.redrawCount++] = performance.measure('redraw', 'redraw-start', 'redraw-end').duration;
        performance.clearMarks();
        performance.clearMeasures();
      };
      const timers = window.frameTimers;
      window.frameTimes = new Float64Array(1 << 20);
      window.frameCount = 0;
      window.frameTimers = function (t, live) {
        const start = performance.now();
        timers(t, live);
        void document.body.offsetHeight;
        window.frameTimes[window.frameCount++ % window.frameTimes.length] = performance.now() - start;
      };
    }, MINUTES * 60 * PER_SECOND);

    const rows = [];
    const events = [];
    const total = MINUTES * 60 * PER_SECOND;
    const started = Date.now();
    for (let n = 0; n <= total; n++) {
      const clock = 90 + n / PER_SECOND;
      if (n % 150 === 0) {
        const slot = 1 + ((n / 150) % 4);
        events.push(h.purchase(slot, ITEMS[(n / 150) % ITEMS.length], Math.round(clock)));
      }
      if (n % 900 === 450) events.push(h.kill(1 + (n % 4), Math.round(clock)));
      // Roshan falls every three minutes: the Roshan card runs through its states.
      if (n % 1800 === 900) events.push({ event_type: 'roshan_killed', game_time: Math.round(clock) + 90, killed_by_team: 'radiant' });
      while (events.length > 20) events.shift();
      if (n % 50 === 0) {
        // A party friend whose cooldowns change every 5 s.
        fs.writeFileSync(friendsFile, JSON.stringify([{
          slot: 2, game_time: clock + 90, hero: { name: 'npc_dota_hero_axe' },
          abilities: [
            { name: 'axe_berserkers_call', level: 3, cooldown: (n / 10) % 14, max_cooldown: 14, slot: 0 },
            { name: 'axe_culling_blade', level: 2, cooldown: (n / 10) % 60, max_cooldown: 60, ultimate: true, slot: 5 },
          ],
          items: [{ name: 'item_blink', slot: 0, cooldown: (n / 10) % 15, max_cooldown: 15 },
            { name: 'item_magic_wand', slot: 1, charges: (n / 50) % 20 }],
        }]));
      }
      await h.postGsi(server.port, h.packet({ clock, events: events.slice() }));
      if (n % (60 * PER_SECOND) === 0) {
        await page.waitForFunction((c) => snap && snap.map && snap.map.clock_time >= c, clock);
        rows.push({ minute: n / (60 * PER_SECOND), ...(await sample(cdp, page)) });
      }
    }
    const seconds = (Date.now() - started) / 1000;
    const durations = (await page.evaluate(() => Array.from(window.redraws.subarray(0, window.redrawCount))))
      .sort((a, b) => a - b);
    console.log(`${total} packets in ${seconds.toFixed(1)} s; ${durations.length} redraws measured`);
    console.table(rows);
    console.log(`redraw ms: median ${percentile(durations, 0.5).toFixed(3)}, p90 ${percentile(durations, 0.9).toFixed(3)}, ` +
      `p99 ${percentile(durations, 0.99).toFixed(3)}, max ${durations[durations.length - 1].toFixed(3)}`);
    const frames = (await page.evaluate(() => Array.from(window.frameTimes.subarray(0, Math.min(window.frameCount, window.frameTimes.length)))))
      .sort((a, b) => a - b);
    console.log(`${frames.length} frames; frame ms: median ${percentile(frames, 0.5).toFixed(3)}, ` +
      `p90 ${percentile(frames, 0.9).toFixed(3)}, p99 ${percentile(frames, 0.99).toFixed(3)}, max ${frames[frames.length - 1].toFixed(3)}`);
    const errors = server.logText().split('\n').filter((l) => l.includes('page overlay:'));
    if (errors.length || page.pageErrors.length) console.log('page errors:', errors, page.pageErrors);
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
