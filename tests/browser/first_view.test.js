'use strict';
// What the overlay shows before and around a match: the example's own numbers
// once the rules and item data arrive late, pictures that fail to load, and
// the connection hints over the game.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./lib/harness');

const WAIT = { timeout: 10000 };
const ALT_TEXT_LAYOUT = path.join(__dirname, 'lib', 'alt_text_layout.js');

// The overlay page with the given data files held back until `release()`.
async function openWithHeldData(handle, port, paths) {
  const context = await handle.browser.newContext({ viewport: { width: 1280, height: 1080 } });
  const page = await context.newPage();
  page.pageErrors = [];
  page.on('pageerror', (e) => page.pageErrors.push(e.message));
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  const held = [];
  let open = false;
  await page.route((url) => paths.includes(url.pathname), (route) => {
    if (open) return route.continue();
    held.push(route);
  });
  await page.goto(`http://127.0.0.1:${port}/`);
  page.close = () => context.close();
  page.release = async () => {
    open = true;
    for (const route of held.splice(0)) await route.continue();
  };
  page.heldCount = () => held.length;
  return page;
}

const meText = (page) => page.evaluate(() => {
  const me = document.getElementById('me');
  return me.offsetParent === null ? null : me.innerText.replace(/\s+/g, ' ').trim();
});

describe('the example panel', () => {
  let server;
  let browser;
  before(async () => {
    server = await h.startServer([]);
    browser = await h.launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  it('redraws its own numbers when the rules and item data arrive after the settings window opened', async () => {
    const page = await openWithHeldData(browser, server.port, ['/data/display-rules.json', '/data/items-min.json']);
    try {
      // The program tells the page about the open settings window as soon as it has loaded.
      await page.evaluate(() => { setLang('en'); applyLayout({ only_in_game: true }); setPreview(true); });
      await page.waitForFunction(() => demo, null, WAIT);
      // Until the data comes: the default numbers, the net worth without item costs.
      await page.waitForFunction(() => document.getElementById('me').textContent.includes('GPM'), null, WAIT);
      assert.equal(await meText(page), 'GPM 512 XPM 604 Net worth 1 240');
      assert.ok(page.heldCount() >= 2, 'the rules and the item data are still on their way');
      await page.release();
      // The built-in rules ask for the net worth only, which counts the four items' costs.
      await page.waitForFunction(() => !document.getElementById('me').textContent.includes('GPM'), null, WAIT);
      await page.waitForFunction(() => document.getElementById('me').textContent.includes('7 725'), null, WAIT);
      assert.equal(await meText(page), 'Net worth 7 725');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await page.close();
    }
  });

  it('shows the alternative text of every picture that fails to load, in the picture’s place, its words whole and clear of every count', async () => {
    // No item icon and no portrait is there, and the image CDN is out of reach.
    const context = await browser.browser.newContext({ viewport: { width: 1280, height: 1080 } });
    const page = await context.newPage();
    try {
      await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
      await page.route((url) => /^\/(icons|heroicons)\//.test(url.pathname), (route) => route.fulfill({ status: 404 }));
      await page.goto(`http://127.0.0.1:${server.port}/`);
      await page.evaluate(() => { setLang('en'); setPreview(true); });
      await page.waitForFunction(() => demo && document.querySelectorAll('#buys .mate').length === 4, null, WAIT);
      // The rows have all their pictures only once the rules and both data files are in.
      await page.waitForFunction(() => RULES && Object.keys(heroes).length > 0 && Object.keys(itemInfo).length > 0,
        null, WAIT);
      // Every picture has failed, and each failure has been handled.
      await page.waitForFunction(() => [...document.querySelectorAll('#panel img')]
        .every((i) => i.complete && (i.naturalWidth > 0 || i.classList.contains('gone'))), null, WAIT);
      const seen = await page.evaluate(() => {
        const imgs = [...document.querySelectorAll('#panel img')];
        const shownBroken = imgs.filter((i) => i.naturalWidth === 0 && getComputedStyle(i).display !== 'none');
        const boxes = imgs.filter((i) => i.classList.contains('gone')).map((i) => i.nextElementSibling)
          .filter((b) => b && b.classList.contains('alt'));
        const cellOf = (b) => b.parentElement;
        const counted = (b) => cellOf(b).querySelector(':scope > .sec, :scope > .n');
        const blink = boxes.find((b) => b.textContent === 'Blink Dagger' && !counted(b));
        const ult = boxes.find((b) => b.textContent === 'Juggernaut omni slash');
        const rect = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
        return {
          failed: imgs.filter((i) => i.naturalWidth === 0).length,
          shownBroken: shownBroken.length,
          boxes: boxes.length,
          withText: boxes.filter((b) => b.textContent !== '').length,
          blink: blink && rect(blink),
          ult: ult && [rect(ult), ult.getAttribute('title')],
          chips: [...document.querySelectorAll('#buys .mate')].map((m) => [...m.querySelectorAll('.ch')]
            .map((c) => c.innerText.replace(/\s+/g, ' ').trim())),
          hero: [...document.querySelectorAll('#buys .who .alt.pt')].map((b) => b.textContent),
        };
      });
      assert.ok(seen.failed >= 20, `only ${seen.failed} pictures failed`);
      assert.equal(seen.shownBroken, 0, 'a failed picture is still drawn');
      assert.equal(seen.boxes, seen.failed, 'each failed picture has its text box right after it');
      assert.ok(seen.withText >= 10, `${seen.withText} boxes carry a text`);
      // The box takes the cell's size: an item cell is 42 × 31, a skill cell 31 × 31 (less the ultimate's border),
      // but for the strip of a cooldown's seconds.
      assert.deepEqual(seen.blink, [42, 31]);
      assert.deepEqual(seen.ult, [[29, 17], 'Juggernaut omni slash']);
      // Names break only between words and show whole, and no number lies over a name: the seconds of
      // Omni Slash, Blink Dagger and Blade Mail, the party items' counts and Hand of Midas' charge ring,
      // the chips' counts, the death badges. Measured once the boxes have been through a frame's layout.
      await page.addScriptTag({ path: ALT_TEXT_LAYOUT });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const names = await page.evaluate(() => altTextLayout());
      assert.ok(names.names >= 20, `${names.names} names drawn`);
      assert.deepEqual(names.split, [], 'words split across lines');
      assert.deepEqual(names.cut, [], 'words cut off by their box');
      const marks = names.marks.map((m) => `${m.name} ${m.mark}`);
      for (const m of ['Juggernaut omni slash 80', 'Blink Dagger 9', 'Blade Mail 14', 'Observer Ward 2', 'Smoke of Deceit 1',
        'Tango 2', 'Magic Wand 0', 'Hand of Midas 1', 'Obs 2', 'Sentry 1', 'Axe 3', 'Crystal Maiden 1']) {
        assert.ok(marks.includes(m), `${m} not among ${JSON.stringify(marks)}`);
      }
      assert.deepEqual(names.marks.filter((m) => m.covers), [], 'numbers over names');
      // Consumable chips tell a ward from a smoke by their short names, beside their counts.
      // (The built-in rules show the party friends' consumables in their item rows.)
      assert.deepEqual(seen.chips, [[], [], ['Obs 2', 'Sentry 1', 'Smoke 1', 'Dust 1'], ['Obs 2', 'Sentry 2']]);
      assert.deepEqual(seen.hero, ['Juggernaut', 'Axe', 'Lion', 'Crystal Maiden']);
      await page.screenshot({ path: h.screenshotPath('overlay-missing-pictures.png'), clip: { x: 0, y: 150, width: 420, height: 520 } });
    } finally {
      await context.close();
    }
  });
});

describe('connection hints over the game', () => {
  let server;
  let browser;
  before(async () => {
    server = await h.startServer([]);
    browser = await h.launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  const status = (page) => page.evaluate(() => {
    const el = document.getElementById('status');
    return el.offsetParent === null ? null : [el.className, document.getElementById('statusText').textContent];
  });

  it('hint at a missing game connection while the game is in front and no packets come', async () => {
    // With "only in game" on, the program hides the page unless the game is in front.
    const page = await h.openOverlay(browser, server.port, '', { clock: {} });
    try {
      await page.evaluate(() => { applyLayout({ only_in_game: true }); setPreview(false); });
      await page.waitForFunction(() => connected, null, WAIT);
      await page.waitForFunction(() => document.getElementById('status').offsetParent !== null, null, WAIT);
      assert.deepEqual(await status(page), ['card wait', 'Ждём запуск матча в Dota 2']);
      for (const id of ['#me', '#buys', '#allies']) assert.equal(await page.locator(id).isVisible(), false, id);
      await page.evaluate(() => setDota({ missing: true }));
      await page.waitForFunction(() => document.getElementById('statusText').textContent.startsWith('Dota 2 не'), null, WAIT);
      assert.deepEqual(await status(page),
        ['card', 'Dota 2 не подключена: нажмите значок Skryer рядом с часами → «Подключить»']);
      await page.evaluate(() => setDota({ missing: false }));

      // A healthy connection shows no status card; once the packets stop for 15 s the hint is back.
      await h.postGsi(server.port, h.packet({ clock: 400 }));
      await page.waitForFunction(() => document.getElementById('status').classList.contains('ok'), null, WAIT);
      assert.equal(await status(page), null);
      const at = await page.evaluate(() => lastPacketAt);
      await page.clock.setFixedTime(at + 15001);
      await page.waitForFunction(() => document.getElementById('status').offsetParent !== null, null, WAIT);
      assert.deepEqual(await status(page), ['card wait', 'Ждём запуск матча в Dota 2']);

      // With "only in game" off the page may lie over any program: without packets it stays empty.
      await page.evaluate(() => applyLayout({ only_in_game: false }));
      await page.waitForFunction(() => document.body.classList.contains('off'), null, WAIT);
      assert.equal(await page.locator('#panel').isVisible(), false);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await page.close();
    }
  });

  it('says when the overlay server cannot be reached', async () => {
    const context = await browser.browser.newContext({ viewport: { width: 1280, height: 1080 } });
    const page = await context.newPage();
    try {
      await page.route((url) => url.hostname !== '127.0.0.1' || url.pathname === '/events', (route) => route.abort());
      await page.goto(`http://127.0.0.1:${server.port}/`);
      await page.evaluate(() => { setLang('en'); applyLayout({ only_in_game: true }); });
      await page.waitForFunction(() => document.getElementById('status').offsetParent !== null, null, WAIT);
      assert.deepEqual(await status(page), ['card', 'No connection to the overlay server']);
      await page.evaluate(() => setLang('zh'));
      await page.waitForFunction(() => document.getElementById('statusText').textContent === '无法连接浮层服务', null, WAIT);
    } finally {
      await context.close();
    }
  });
});
