'use strict';
// Manual hero assignment on the overlay: edit mode lists the ally slots, a
// press on a square opens the picker of the minimap's allies, a press on a
// portrait assigns it through the real server, and the clicks go back to the
// game when every ally is set, on Escape, outside the panel or after a minute.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./lib/harness');
const tb = require('./lib/topbar');

const WAIT = { timeout: 60000 };
const hero = (key) => 'npc_dota_hero_' + key;
const ALLIES = ['axe', 'lina', 'lion', 'zuus'].map(hero);

describe('manual hero assignment', () => {
  let server;
  let browser;
  let match = 7900002000;

  before(async () => {
    const portraits = path.join(h.tempDir('skryer-portraits-'), 'heroicons');
    tb.writePortraits(portraits);
    server = await h.startServer(['--heroicons', portraits]);
    browser = await h.launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  // A page in edit mode over a fresh match; it counts its "/assign" bodies
  // and its "/release-clicks", as requests and as the page's own calls.
  async function editPage({ allies = ALLIES, clock, player = true } = {}) {
    const page = await h.openOverlay(browser, server.port, '', { clock });
    page.assigned = [];
    page.released = 0;
    page.on('request', (r) => {
      if (r.url().endsWith('/assign')) page.assigned.push(JSON.parse(r.postData()));
      if (r.url().endsWith('/release-clicks')) page.released += 1;
    });
    await page.evaluate(() => {
      const fetchNow = window.fetch;
      window.releasesAsked = 0;
      window.fetch = (url, ...rest) => {
        if (String(url).endsWith('/release-clicks')) window.releasesAsked += 1;
        return fetchNow(url, ...rest);
      };
    });
    match += 1;
    const packet = h.packet({ clock: 300, matchid: String(match), allies });
    if (!player) delete packet.player;
    await h.postGsi(server.port, packet);
    await page.waitForFunction((own) => buys && buys.mySlot === own, player ? 0 : null, WAIT);
    await page.evaluate(() => {
      applyLayout({ hotkeys: { interactive: 'Ctrl+Shift+E', disabled: [] } });
      setEditMode(true);
    });
    return page;
  }
  const purchases = async () => JSON.parse((await h.request(server.port, 'GET', '/purchases')).body);
  // The element may be drawn anew between finding it and pressing it (a
  // picture that fails to load turns into its text box): look until it shows.
  const press = async (page, locator) => {
    let box = await locator.boundingBox();
    for (const end = Date.now() + WAIT.timeout; !box && Date.now() < end;) {
      await new Promise((r) => setTimeout(r, 50));
      box = await locator.boundingBox();
    }
    assert.ok(box, 'the element to press never showed');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();
  };
  // The requests reach the test a moment after the page makes them.
  const released = async (page, n) => {
    for (const end = Date.now() + 10000; Date.now() < end && page.released < n;) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => setTimeout(r, 100));
    return page.released;
  };
  // The releases the page has asked for so far, exact at once: when an
  // evaluate returns, the page's handlers and its due (faked) timers have run.
  const releasesAsked = (page) => page.evaluate(() => window.releasesAsked);
  const square = (page, slot) => page.locator(`#buys .who[data-slot="${slot}"]`);
  const picker = (page) => page.evaluate(() => [...document.querySelectorAll('#buys .picker > *')]
    .map((e) => e.title + (e.className ? ':' + e.className : '')));

  it('lists the ally slots and assigns the heroes pressed, then gives the clicks back once every ally is set', async () => {
    const page = await editPage();
    assert.match(await page.locator('#edit').textContent(), /^Кто есть кто\..*Esc или Ctrl\+Shift\+E — вернуть клики в игру\.$/);
    assert.equal(await page.locator('#edit b').last().textContent(), 'Ctrl+Shift+E');
    const rows = await page.evaluate(() => [...document.querySelectorAll('#buys .mate')].map((m) =>
      [Number(m.querySelector('.who').dataset.slot), m.style.getPropertyValue('--c'), m.querySelector('.who .q') ? '?' : 'pt']));
    assert.deepEqual(rows, [[1, '#66ffbf', '?'], [2, '#bf00bf', '?'], [3, '#f3f00b', '?'], [4, '#ff6b00', '?']]);

    await press(page, square(page, 1));
    assert.deepEqual(await picker(page), ['Axe', 'Lina', 'Lion', 'Zeus']);
    await press(page, page.locator('#buys .picker img[title="Axe"]'));
    assert.equal(await page.locator('#buys .picker').count(), 0, 'the picker closes');
    await page.locator('#buys .who[data-slot="1"] .pt[title="Axe"]').waitFor(WAIT);
    assert.deepEqual((await purchases()).manual, [1]);

    await press(page, square(page, 2));
    assert.deepEqual(await picker(page), ['Axe:taken', 'Lina', 'Lion', 'Zeus']);
    await page.addStyleTag({ content: 'html { min-height: 100%; background: linear-gradient(135deg, #3b4a33, #5a4b3a 60%, #2c3340) fixed; }' });
    await page.screenshot({ path: h.screenshotPath('overlay-edit-picker.png'), clip: { x: 0, y: 150, width: 420, height: 420 } });
    await press(page, page.locator('#buys .picker img[title="Lina"]'));
    await page.locator('#buys .who[data-slot="2"] .pt').waitFor(WAIT);

    // A pick is taken back with the clear control, which is offered only for hand-picked slots.
    await press(page, square(page, 1));
    assert.deepEqual(await picker(page), ['Axe:cur', 'Lina:taken', 'Lion', 'Zeus', 'снять выбор:clr']);
    await press(page, page.locator('#buys .picker .clr'));
    await page.locator('#buys .who[data-slot="1"] .q').waitFor(WAIT);
    assert.deepEqual((await purchases()).manual, [2]);
    await press(page, square(page, 1));
    await press(page, page.locator('#buys .picker img[title="Axe"]'));
    await page.locator('#buys .who[data-slot="1"] .pt').waitFor(WAIT);
    assert.equal(await released(page, 1), 0, 'allies still open');

    // The third pick leaves one ally and one slot: the last is placed by itself,
    // every ally is set, and 400 ms later the clicks go back.
    await press(page, square(page, 3));
    await press(page, page.locator('#buys .picker img[title="Lion"]'));
    await page.waitForFunction(() => buys.heroes[4] === 'npc_dota_hero_zuus', null, WAIT);
    assert.equal(await released(page, 1), 1);
    assert.deepEqual(page.assigned, [
      { slot: 1, hero: hero('axe') }, { slot: 2, hero: hero('lina') }, { slot: 1, hero: null },
      { slot: 1, hero: hero('axe') }, { slot: 3, hero: hero('lion') },
    ]);
    assert.deepEqual((await purchases()).manual, [1, 2, 3]);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  it('gives the clicks back on Escape, on a press outside the panel and a minute after the last press', async () => {
    // The page's clock runs two minutes behind, so that the packet stays fresh
    // for it while the minutes pass.
    const page = await editPage({ clock: { time: Date.now() - 130000, paused: true } });
    await page.clock.runFor(100);
    await page.keyboard.press('Escape');
    assert.equal(await released(page, 1), 1, 'Escape');
    await page.mouse.move(1100, 900);
    await page.mouse.down();
    await page.mouse.up();
    assert.equal(await released(page, 2), 2, 'a press outside the panel');
    await press(page, page.locator('#edit'));
    assert.equal(await releasesAsked(page), 2, 'a press on the panel keeps the clicks');

    await page.clock.runFor(59000);
    await press(page, square(page, 2));
    await page.clock.runFor(59000);
    assert.equal(await releasesAsked(page), 2, 'the press restarted the minute');
    await page.clock.runFor(1100);
    assert.equal(await released(page, 3), 3, 'a minute without a press');
    await page.evaluate(() => setEditMode(false));
    await page.keyboard.press('Escape');
    await page.clock.runFor(61000);
    assert.equal(await releasesAsked(page), 3, 'nothing outside edit mode');
    assert.equal(await released(page, 3), 3);
    await page.close();
  });

  it('says when there is nothing to pick yet, or no ally slot to assign', async () => {
    let page = await editPage({ allies: [] });
    await press(page, square(page, 3));
    assert.deepEqual(await page.locator('#buys .picker').textContent(), 'Союзников на миникарте пока нет');
    await page.close();

    page = await editPage({ player: false });
    assert.match(await page.locator('#edit').textContent(), /^Союзников можно будет выставить, когда начнётся матч\./);
    assert.equal(await page.locator('#buys .mate').count(), 0);
    await page.close();
  });

  it('says what ends edit mode in the way the overlay draws: a press beside the panel reaches the game without a compositor', async () => {
    const k = 'Ctrl+Shift+E';
    const back = {
      ru: [`Клик мимо панели, Esc или ${k} — вернуть клики в игру.`,
        `Клик мимо панели уходит в игру, режим остаётся. Вернуть клики в игру: Esc, ${k} или минута без нажатий на панели.`],
      en: [`Click outside the panel, Esc or ${k} returns clicks to the game.`,
        `A click beside the panel goes to the game and the mode stays on. Esc, ${k} or a minute without a press in the panel returns clicks to the game.`],
      zh: [`点击面板外、按 Esc 或 ${k} 可将点击还给游戏。`,
        `点击面板外会直接进入游戏，此模式保持开启。按 Esc、${k} 或面板上一分钟无点击，即可将点击还给游戏。`],
    };
    const head = {
      ru: ['Кто есть кто. Нажми на квадрат и выбери героя. Цвет обводки — цвет игрока на верхней панели. ',
        'Союзников можно будет выставить, когда начнётся матч. '],
      en: ['Who is who. Click a square and pick a hero. The border colour is the player colour on the top bar. ',
        'Allies can be set once the match starts. '],
      zh: ['谁是谁。点击方块并选择英雄。边框颜色即顶部栏上的玩家颜色。', '比赛开始后才能设置队友。'],
    };
    const hint = (page) => page.locator('#edit').textContent();
    // The program tells the page at its load and whenever a compositor starts or stops, edit mode on or not.
    for (const [player, which] of [[true, 0], [false, 1]]) {
      const page = await editPage({ player });
      for (const lang of ['ru', 'en', 'zh']) {
        await page.evaluate((l) => setLang(l), lang);
        for (const composited of [false, true, false]) {
          await page.evaluate((on) => setComposited(on), composited);
          assert.equal(await hint(page), head[lang][which] + back[lang][composited ? 0 : 1], `${lang}, composited ${composited}`);
        }
        await page.evaluate(() => setComposited(true));
      }
      // Told while edit mode is off, the hint that shows when it comes on is the one of that way of drawing.
      await page.evaluate(() => { setEditMode(false); setComposited(false); setEditMode(true); });
      assert.equal(await hint(page), head.zh[which] + back.zh[1]);
      assert.equal(await page.locator('#edit b').last().textContent(), k);
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    }
  });

  it('keeps hero names data: shown escaped, sent back as they came', async () => {
    const odd = hero('<img src=x onerror=window.pwned=1>');
    const page = await editPage({ allies: [odd] });
    await press(page, square(page, 1));
    assert.equal(await page.locator('#buys .picker img').count(), 1);
    assert.equal(await page.locator('#buys img[onerror]').count(), 0);
    assert.equal(await page.locator('#buys .picker img').getAttribute('data-hero'), odd);
    // The odd name has no picture: its text box, with the same data, takes the press.
    const textBox = page.locator('#buys .picker .alt[data-hero]');
    await textBox.waitFor({ state: 'visible', ...WAIT });
    assert.equal(await textBox.getAttribute('data-hero'), odd);
    await press(page, textBox);
    await page.waitForFunction(() => buys.manual.includes(1), null, WAIT);
    assert.deepEqual(page.assigned, [{ slot: 1, hero: odd }]);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await page.close();
  });
});
