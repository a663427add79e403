'use strict';
// The overlay recognising the game's top bar: synthetic portraits served as
// the hero portraits, a top strip composed from them served as the screen,
// the real page taking its shots and the real server deciding.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./lib/harness');
const tb = require('./lib/topbar');

const WAIT = { timeout: 60000 };
const hero = (key) => tb.PREFIX + key;
const ALLIES = ['axe', 'lina', 'lion', 'zuus'];
const FOES = ['pudge', 'tiny', 'sven', 'riki', 'antimage'];
// The whole bar: own Rubick in slot 0, allies in 1-4, foes in 5-9.
const BAR = Object.fromEntries([...ALLIES, ...FOES].map((k, i) => [i + 1, k]));

const pageLog = (server) => server.logText().split('\n').filter((l) => l.includes('page overlay:'));

async function until(check, what, limit = WAIT.timeout) {
  const deadline = Date.now() + limit;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('top-bar recognition', () => {
  let dir;
  let stripFile;
  let server;
  let browser;
  let match = 7900001000;

  before(async () => {
    dir = h.tempDir('skryer-topbar-');
    const written = tb.writePortraits(path.join(dir, 'heroicons'));
    assert.ok(written.length >= 100, 'at least 100 portraits');
    // A portrait that does not decode is left out.
    fs.writeFileSync(path.join(dir, 'heroicons', 'abaddon.png'), 'not a picture');
    stripFile = path.join(dir, 'strip.bmp');
    server = await h.startServer(['--heroicons', path.join(dir, 'heroicons'), '--top-strip', stripFile]);
    browser = await h.launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  function showStrip(width, height, slots) { tb.writeAtomically(stripFile, tb.strip(width, height, slots)); }

  // A page on a screen of that size with the clock paused, so that shots are
  // taken only when the test says; a fresh match on the server for it.
  async function matchPage({ width = 1920, height = 1080, dpr = 1, allies = ALLIES, purchases = true } = {}) {
    const page = await h.openOverlay(browser, server.port, '', {
      context: { screen: { width: width / dpr, height: height / dpr }, deviceScaleFactor: dpr },
      clock: { paused: true },
    });
    page.shots = [];
    page.sent = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/screen/top')) page.shots.push(r);
      if (r.url().endsWith('/screen-heroes')) page.sent.push(JSON.parse(r.postData()).heroes);
    });
    match += 1;
    page.packet = (clock) => h.packet({
      clock, matchid: String(match), allies: allies.map(hero),
      events: purchases ? [h.purchase(1, 1, 100), h.purchase(6, 1, 100)] : [],
    });
    await h.postGsi(server.port, page.packet(300));
    await until(() => page.evaluate(() => tbIconsState === 'settled' && ownSlot() === 0), 'portraits and the own slot')
      .catch(async (e) => { throw new Error(e.message + ' ' + await page.evaluate(() => JSON.stringify([tbIconsState, tbIcons.length, ownSlot(), tbVariants !== null]))); });
    return page;
  }
  const shoot = (page) => page.evaluate(async () => { tbLast = 0; await tbTick(); return tbShots; });
  const screenOf = async () => JSON.parse((await h.request(server.port, 'GET', '/purchases')).body).screen;

  it('answers its tables: confidence, give-up reason, black pictures, slot places and the shot interval', async () => {
    showStrip(1920, 1080, {});
    const page = await matchPage();
    const t = await page.evaluate(() => {
      const confident = [[24.3, 27], [30.7, 50], [20, 10], [27.9, 10.1], [28, 40]]
        .map(([score, gap]) => tbConfident({ score, second: score + gap }));
      const reasons = [[30, 16, false], [30, 15, false], [30, 15, true], [30, 30, true]].map(([shots, black, hit]) => {
        [tbShots, tbBlack, tbHit] = [shots, black, hit];
        return tbFailReason();
      });
      // 1000 looked-at pixels (every 16th): fewer than 10 lit is black.
      const picture = (lit, value, offset = 0) => {
        const px = new Uint8ClampedArray(16000 * 4);
        for (let i = 0; i < lit; i++) px[i * 64 + offset] = value;
        return px;
      };
      const black = [picture(9, 255), picture(10, 255), picture(20, 24), picture(10, 25), picture(500, 255, 4)].map(tbIsBlack);
      const centres = [[4, 2560, 1440], [0, 2560, 1440], [5, 2560, 1440], [9, 2560, 1440], [4, 1920, 1080], [9, 1920, 1080]]
        .map(([s, w, hh]) => { const c = tbSlotCentre(s, w, hh); return [c.x, c.top]; });
      const every = [];
      [tbShots, tbBlack, tbHit, tbVotes] = [3, 0, false, {}];
      every.push(tbEvery());
      tbShots = 30;
      every.push(tbEvery());
      tbVotes = { 3: { hero: 'npc_dota_hero_lion', n: 1 } };
      every.push(tbEvery());
      tbVotes = { 3: { hero: 'npc_dota_hero_lion', n: 2 } };
      every.push(tbEvery());
      return { confident, reasons, black, centres, every, failed: tbFailed() };
    });
    assert.deepEqual(t.confident, [true, false, false, true, false]);
    assert.deepEqual(t.reasons, ['black', 'layout', 'partial', 'black']);
    assert.deepEqual(t.black, [true, false, true, false, true]);
    assert.deepEqual(t.centres, [[1280 - 179.25, 5], [1280 - 511.25, 5], [1280 + 179.25, 5], [1280 + 511.25, 5],
      [960 - 179.25 * 0.75, 3.75], [960 + 511.25 * 0.75, 3.75]]);
    assert.deepEqual(t.every, [4000, 60000, 4000, 60000]);
    assert.equal(t.failed, true);
    // Every base portrait and the four styles written, but the broken one; the
    // other styles of hero-variants.json are missing.
    assert.deepEqual(await page.evaluate(() => [tbIcons.length, tbIcons.some((i) => i.hero === 'npc_dota_hero_abaddon')]),
      [tb.HERO_KEYS.length + tb.VARIANTS.length - 1, false]);
    await page.close();
  });

  it('sends the whole bar on the second shot that agrees, at each screen size, shifted, and in a hero style', async () => {
    const cases = [
      { name: '1920×1080', width: 1920, height: 1080, slots: BAR },
      { name: '2560×1440', width: 2560, height: 1440, slots: BAR },
      { name: '1280×720 at scale 2', width: 2560, height: 1440, dpr: 2, slots: BAR },
      { name: 'shifted by 4 units', width: 1920, height: 1080,
        slots: Object.fromEntries(Object.entries(BAR).map(([s, k]) => [s, { name: k, dx: 4, dy: -2 }])) },
      { name: 'styles found as their heroes', width: 1920, height: 1080,
        slots: { ...BAR, 1: 'axe__alt', 2: 'lina__alt1', 5: 'crystal_maiden__persona1' }, foe5: 'crystal_maiden' },
    ];
    for (const c of cases) {
      showStrip(c.width, c.height, c.slots);
      const page = await matchPage(c);
      assert.equal(await shoot(page), 1, c.name);
      assert.deepEqual(page.sent, [], `${c.name}: nothing after one shot`);
      assert.equal(await shoot(page), 2, c.name);
      await until(() => page.sent.length === 1, 'the POST');
      const expected = Object.fromEntries(Object.entries(BAR).map(([s, k]) => [s, hero(s === '5' && c.foe5 ? c.foe5 : k)]));
      assert.deepEqual(page.sent[0], expected, c.name);
      await until(async () => (await screenOf()).length === 9, 'the screen heroes');
      // Nothing is left to look for: no third shot, and the summary line.
      await until(() => page.evaluate(() => tbScreenSlots().length === 9), 'the snapshot');
      assert.equal(await shoot(page), 2, c.name);
      const ally = await page.locator('#buys .mate .who .pt').first().getAttribute('title');
      assert.equal(ally, 'Axe', c.name);
      await page.close();
    }
    const summary = pageLog(server).filter((l) => l.includes('top bar recognition: 9 of 9'));
    assert.deepEqual(summary.map((l) => l.replace(/^\S+ /, '')), [
      'INFO  page overlay: top bar recognition: 9 of 9 heroes in 0 s, screen 1920x1080',
      'INFO  page overlay: top bar recognition: 9 of 9 heroes in 0 s, screen 2560x1440',
      'INFO  page overlay: top bar recognition: 9 of 9 heroes in 0 s, screen 2560x1440',
      'INFO  page overlay: top bar recognition: 9 of 9 heroes in 0 s, screen 1920x1080',
      'INFO  page overlay: top bar recognition: 9 of 9 heroes in 0 s, screen 1920x1080',
    ]);
  });

  it('never sends a slot whose hero changes between shots, and restarts the count after a doubtful shot', async () => {
    const page = await matchPage();
    const sequence = ['lina', 'lion', 'lina', 'lion', 'lina', { name: 'lina', dim: 0.45 }, 'lina'];
    for (const shot of sequence) {
      showStrip(1920, 1080, { 3: shot });
      await shoot(page);
    }
    assert.deepEqual(page.sent, []);
    const dimmed = await page.evaluate(() => tbVotes[3]);
    assert.deepEqual(dimmed, { hero: hero('lina'), n: 1 });
    showStrip(1920, 1080, { 3: { name: 'lina', dim: 0.45 } });
    await shoot(page);
    assert.equal(await page.evaluate(() => tbConfident(tbLastRes.find((r) => r.slot === 3))), false, 'a dimmed portrait');
    for (let i = 0; i < 2; i++) {
      showStrip(1920, 1080, { 3: 'lina' });
      await shoot(page);
    }
    await until(() => page.sent.length === 1, 'the POST');
    assert.deepEqual(page.sent, [{ 3: hero('lina') }]);
    assert.deepEqual(await screenOf(), [3]);
    await page.close();
  });

  it('gives up after 30 pictures and says why: black, layout or partial', async () => {
    const off = (slots, dx) => Object.fromEntries(Object.entries(slots).map(([s, k]) => [s, { name: k, dx }]));
    const cases = [
      { why: 'black', bytes: () => tb.blackStrip(1920, 1080), black: 30, known: 0, text: 'the screen capture is black' },
      { why: 'layout', bytes: () => tb.strip(1920, 1080, off(BAR, 40)), black: 0, known: 0, text: 'isn’t where we look for it — unusual resolution (1920×1080)' },
      { why: 'partial', bytes: () => tb.strip(1920, 1080, { ...off(BAR, 40), 7: 'sven' }), black: 0, known: 1, text: 'doesn’t match any icon' },
    ];
    for (const c of cases) {
      tb.writeAtomically(stripFile, c.bytes());
      const page = await matchPage();
      await page.evaluate(() => setLang('en'));
      for (let i = 0; i < 30; i++) {
        if (i === 29) await until(async () => (await screenOf()).length === c.known, 'the known slots');
        await shoot(page);
      }
      const line = new RegExp(`INFO  page overlay: top bar recognition gave up: ${c.why}, ${c.known} of 9, 30 shots ` +
        `\\(${c.black} black\\), screen 1920×1080, unknown slot: best score/gap 1: [a-z_]+ \\d+\\.\\d/\\d+\\.\\d, `);
      await until(() => pageLog(server).some((l) => line.test(l)), 'the give-up line for ' + c.why);
      assert.equal(await page.evaluate(() => tbFailed()), true);
      await h.postGsi(server.port, page.packet(301));
      const note = page.locator('#buys .tbfail');
      await note.waitFor({ state: 'attached', ...WAIT });
      const text = await note.textContent();
      assert.ok(text.startsWith('Couldn’t recognise the heroes on screen:') && text.includes(c.text), text);
      // Given up: the next shot after a minute.
      assert.equal(await page.evaluate(() => tbEvery()), 60000);
      await page.close();
    }
  });

  it('counts no shot for a 204, so time away from the game never gives up', async () => {
    fs.rmSync(stripFile, { force: true });
    const page = await matchPage();
    const logged = pageLog(server).length;
    for (let i = 0; i < 40; i++) await shoot(page);
    assert.equal(page.shots.length, 40);
    assert.deepEqual(await page.evaluate(() => [tbShots, tbBlack, tbFirstShot, tbFailed()]), [0, 0, 0, false]);
    assert.deepEqual(pageLog(server).slice(logged), []);
    await page.close();
  });

  it('logs a picture that does not decode once and takes the next shot after the interval', async () => {
    const page = await matchPage();
    await page.route('**/screen/top', (route) => route.fulfill({ status: 200, contentType: 'image/bmp', body: 'BM not a picture' }));
    const before = pageLog(server).length;
    await shoot(page);
    await until(() => pageLog(server).length > before, 'the error line');
    const lines = pageLog(server).slice(before);
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], /ERROR page overlay: top bar recognition: \S/);
    assert.deepEqual(await page.evaluate(() => [tbShots, tbBusy]), [0, false]);
    await page.evaluate(() => tbTick());
    assert.equal(page.shots.length, 1, 'no second shot before the interval');
    await page.close();
  });

  it('keeps the panel hidden while it gathers, at most 30 s, never in edit mode', async () => {
    fs.rmSync(stripFile, { force: true });
    // The page's clock runs 30 s behind and stands still between steps, so
    // the game's packets stay fresh for it while 30 s pass.
    const page = await h.openOverlay(browser, server.port, '', { clock: { time: Date.now() - 30000, paused: true } });
    const step = (ms = 100) => page.clock.runFor(ms);
    match += 1;
    await h.postGsi(server.port, h.packet({ clock: 300, matchid: String(match), events: [h.purchase(1, 1, 100)] }));
    await until(() => page.evaluate(() => ownSlot() === 0 && tbIconsState === 'settled'), 'the packet and the portraits');
    const visible = () => page.evaluate(() => ['loading', 'buys'].filter((id) => document.getElementById(id).offsetParent !== null));
    await step();
    assert.deepEqual(await visible(), ['loading']);
    assert.equal(await page.locator('#loading').textContent(), 'Собираем информацию');
    await page.evaluate(() => setEditMode(true));
    await step();
    assert.deepEqual(await visible(), ['buys'], 'edit mode never waits');
    await page.evaluate(() => setEditMode(false));
    await step();
    assert.deepEqual(await visible(), ['loading']);
    await step(29000);
    assert.deepEqual(await visible(), ['loading'], 'still waiting after 29 s');
    await step(1000);
    assert.deepEqual(await visible(), ['buys'], 'shown after 30 s');
    // Still looking: the unknown ally spins instead of showing "?".
    assert.equal(await page.locator('#buys .who .spin').count(), 1);
    assert.equal(await page.evaluate(() => tbShots), 0);
    await page.close();
  });

  it('shoots every 4 s on its own and ends the wait once the bar is known', async () => {
    showStrip(1920, 1080, BAR);
    const page = await h.openOverlay(browser, server.port, '', {
      context: { screen: { width: 1920, height: 1080 } }, clock: { time: Date.now() - 30000, paused: true },
    });
    page.on('request', (r) => { if (r.url().endsWith('/screen/top')) page.shots = (page.shots || 0) + 1; });
    match += 1;
    await h.postGsi(server.port, h.packet({ clock: 300, matchid: String(match), allies: ALLIES.map(hero), events: [h.purchase(1, 1, 100)] }));
    await until(() => page.evaluate(() => ownSlot() === 0 && tbIconsState === 'settled'), 'the packet and the portraits');
    await page.clock.runFor(1000);
    await until(() => page.evaluate(() => tbShots === 1 && !tbBusy), 'the first shot');
    await page.clock.runFor(2900);
    assert.equal(page.shots, 1, 'no second shot within 4 s');
    await page.clock.runFor(1100);
    await until(() => page.evaluate(() => tbScreenSlots().length === 9), 'the whole bar');
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => document.getElementById('loading').offsetParent), null);
    await page.locator('#buys .who .pt').first().waitFor(WAIT);
    await page.clock.runFor(8000);
    assert.equal(page.shots, 2, 'no shots once the bar is known');
    await page.close();
  });

  it('logs no page error', () => {
    assert.deepEqual(pageLog(server).filter((l) => l.includes('ERROR') && !l.includes('top bar recognition: ')), []);
  });
});

describe('without portraits', () => {
  it('wants no recognition once the portraits have settled below 100: no waiting, "?" for unknown allies', async () => {
    const server = await h.startServer([]);
    const browser = await h.launch();
    try {
      const page = await h.openOverlay(browser, server.port, '');
      await h.postGsi(server.port, h.packet({ clock: 300, events: [h.purchase(2, 1, 100)] }));
      await page.locator('#buys .who .q').waitFor(WAIT);
      assert.deepEqual(await page.evaluate(() => [tbIconsState, tbIcons.length, tbNeeded(), tbAwaiting()]),
        ['settled', 0, false, false]);
      assert.equal(await page.locator('#loading').isVisible(), false);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
