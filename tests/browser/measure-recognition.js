'use strict';
// Measurement, not a test: one tbRecognize over a 1920-wide strip of the whole
// bar with the vectors of every portrait and style (as many as the built-in
// data names), in headless Chromium. Prints the median and the spread.
//
//   node tests/browser/measure-recognition.js [runs]
const path = require('node:path');
const h = require('./lib/harness');
const tb = require('./lib/topbar');

const RUNS = Number(process.argv[2]) || 40;

async function main() {
  const dir = h.tempDir('skryer-measure-');
  const names = tb.writePortraits(path.join(dir, 'heroicons'), { allStyles: true });
  const bar = Object.fromEntries(['axe', 'lina', 'lion', 'zuus', 'pudge', 'tiny', 'sven', 'riki', 'antimage'].map((k, i) => [i + 1, k]));
  const server = await h.startServer(['--heroicons', path.join(dir, 'heroicons')]);
  const browser = await h.launch();
  try {
    const page = await h.openOverlay(browser, server.port, '', { context: { screen: { width: 1920, height: 1080 } } });
    await page.waitForFunction(() => tbIconsState === 'settled', null, { timeout: 60000 });
    const strip = tb.strip(1920, 1080, bar).toString('base64');
    const out = await page.evaluate(async ([b64, runs]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const pic = await tbDecode(new Blob([bytes], { type: 'image/bmp' }));
      const times = [];
      let results;
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        results = tbRecognize(pic.data, pic.width, pic.height, 1080, tbIcons, new Set([0]));
        times.push(performance.now() - t);
      }
      times.sort((a, b) => a - b);
      return { vectors: tbIcons.length, slots: results.length, median: times[times.length >> 1], min: times[0], max: times[times.length - 1] };
    }, [strip, RUNS]);
    console.log(`tbRecognize, 1920×65 strip, ${out.slots} slots, ${out.vectors} vectors (${names.length} portraits written): ` +
      `median ${out.median.toFixed(1)} ms, min ${out.min.toFixed(1)}, max ${out.max.toFixed(1)} over ${RUNS} runs`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
