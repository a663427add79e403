'use strict';
// The overlay page in headless Chromium against the program's own server,
// fed through real POSTs to "/gsi".
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./lib/harness');

const WAIT = { timeout: 60000 };

// What the user sees of the ally rows: per row the slot, the square's title,
// its badges and the cells in order.
function readRows(page) {
  return page.evaluate(() => {
    const card = document.getElementById('buys');
    if (!card || card.offsetParent === null) return null;
    return [...card.querySelectorAll('.mate')].map((m) => {
      const who = m.querySelector('.who');
      const pt = who.querySelector('.pt');
      const q = who.querySelector('.q');
      const dth = who.querySelector('.dth');
      return {
        slot: Number(who.dataset.slot),
        hero: pt ? pt.title : null,
        unknown: q ? q.textContent : null,
        deaths: dth ? dth.textContent : null,
        party: m.classList.contains('party'),
        stale: m.classList.contains('stale'),
        items: [...m.querySelectorAll('.ic img')].map((i) => i.title + (i.parentElement.classList.contains('big') ? '*' : '')),
        skills: [...m.querySelectorAll('.sk img')].map((i) => i.title),
        cons: [...m.querySelectorAll('.ch')].map((c) => c.title + '=' + c.querySelector('.n').textContent),
      };
    });
  });
}

// `again`, when given, runs every half second while the rows do not match
// (e.g. a packet posted again, for what the server picks up on its own time).
async function waitForRows(page, check, again) {
  let last = null;
  const deadline = Date.now() + WAIT.timeout;
  let againAt = Date.now() + 500;
  for (;;) {
    last = await readRows(page);
    if (check(last)) return last;
    if (Date.now() > deadline) break;
    if (again && Date.now() >= againAt) {
      await again();
      againAt = Date.now() + 500;
    }
    await page.waitForTimeout(50);
  }
  throw new Error('rows never matched; last seen: ' + JSON.stringify(last, null, 1));
}

const pageLogLines = (server) => server.logText().split('\n').filter((l) => l.includes('page overlay:'));

describe('a running match', () => {
  let server;
  let browser;
  let page;
  let friendsFile;

  before(async () => {
    friendsFile = path.join(h.tempDir('skryer-friends-'), 'friends.json');
    server = await h.startServer(['--friends', friendsFile]);
    browser = await h.launch();
    page = await h.openOverlay(browser, server.port, '?view=full');
    await page.evaluate(() => applyLayout({ side: 'left', scale: 1, top: 185 }));
    // No portraits here: once their loading settles, nothing is recognised and unknown allies show "?".
    await page.waitForFunction(() => tbIconsState === 'settled', null, WAIT);
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  it('shows each ally purchases newest first, built items replacing their parts, consumables as counts', async () => {
    await page.waitForFunction(() => connected, null, WAIT);
    const ev = [
      h.purchase(1, 63, 100), // power_treads
      h.purchase(1, 102, 300), // force_staff
      h.purchase(1, 1, 500), // blink
      h.purchase(1, 263, 600), // hurricane_pike, built from the force staff
      h.purchase(2, 42, 110), // ward_observer
      h.purchase(2, 42, 140),
      h.purchase(2, 188, 150), // smoke_of_deceit
      h.purchase(2, 50, 400), // phase_boots
      h.purchase(2, 99999, 410), // an item no data file knows
      h.purchase(4, 74, 220), // recipe_wraith_band: the finished band, with the gold border
      h.purchase(4, 263, 600), // hurricane_pike announced first,
      h.purchase(4, 102, 600), // then its last part in the same second
      h.kill(2, 420),
      h.glyph(1, 430),
      { event_type: 'roshan_killed', game_time: 640, killed_by_team: 'radiant' },
    ];
    // Every event repeats in later packets, as the game sends them.
    for (const clock of [600, 600.5, 601]) await h.postGsi(server.port, h.packet({ clock, events: ev }));

    const rows = await waitForRows(page, (r) => r && r.length === 3 && r[0].items.length === 3 && r[1].cons.length === 2 &&
      r[2].items.length === 2);
    assert.deepEqual(rows.map((r) => r.slot), [1, 2, 4]);
    assert.deepEqual(rows[2].items, ['Hurricane Pike*', 'Wraith Band*']);
    assert.deepEqual(rows[0].items, ['Hurricane Pike*', 'Blink Dagger*', 'Power Treads']);
    assert.equal(rows[0].unknown, '?');
    assert.equal(rows[0].deaths, null);
    assert.deepEqual(rows[1].items, ['Phase Boots']);
    assert.deepEqual(rows[1].cons, ['куплено: Observer Ward=2', 'куплено: Smoke of Deceit=1']);
    assert.equal(rows[1].deaths, '1');
    // Roshan's kill is read from the game's own event, on the match clock.
    assert.equal(await page.evaluate(() => roshDeadAt), 550);
    // Glyph uses add nothing to draw.
    assert.equal(await page.locator('#buys img[src*="glyph"]').count(), 0);
    const status = page.locator('#status');
    await assert.doesNotReject(status.filter({ hasText: 'Dota 2 подключена' }).waitFor(WAIT));
    assert.match(await status.getAttribute('class'), /\bok\b/);
  });

  it('adds a party friend as a live row with skills, inventory and the party badge, dimmed once it is gone', async () => {
    const friend = {
      slot: 3, game_time: 690, hero: { name: 'npc_dota_hero_juggernaut' },
      abilities: [
        { name: 'juggernaut_blade_fury', level: 4, cooldown: 0, slot: 0 },
        { name: 'juggernaut_blade_dance', level: 1, passive: true, slot: 2 },
        { name: 'juggernaut_omni_slash', level: 2, cooldown: 30, max_cooldown: 110, ultimate: true, slot: 5 },
        { name: '<img src=x onerror=alert(1)>', level: 1, slot: 3 },
      ],
      items: [
        { name: 'item_blink', slot: 0, cooldown: 0 },
        { name: 'item_ward_observer', slot: 2, charges: 2 },
        { name: 'item_black_king_bar', slot: 5, cooldown: 0 },
        { name: 'item_aghanims_shard', slot: 16 },
        // No charge left, the next one 5 s away: 12 s later it has come.
        { name: 'item_hand_of_midas', slot: 1, max_charges: 2, ability_charges: 0, charge_cooldown: 5 },
      ],
    };
    // A friend in the player's own slot is the player: no row for it.
    const self = { slot: 0, game_time: 690, hero: { name: 'npc_dota_hero_rubick' }, abilities: [], items: [] };
    fs.writeFileSync(friendsFile, JSON.stringify([friend, self]));
    // The friends list rides on the next snapshot; the friend is 12 s behind our packet.
    // The server reads the file every 500 ms: the packet goes again until the friend shows.
    await page.waitForTimeout(600);
    const post612 = () => h.postGsi(server.port, h.packet({ clock: 612, events: [] }));
    await post612();
    const rows = await waitForRows(page, (r) => r && r.some((x) => x.slot === 3 && x.party), post612);
    const row = rows.find((x) => x.slot === 3);
    assert.equal(row.hero, 'Juggernaut');
    // At minute 10 and later only the learned ultimate stays (built-in rules).
    assert.deepEqual(row.skills, ['Juggernaut omni slash']);
    const seconds = await page.locator('#buys .mate.party .sk .sec').textContent();
    assert.equal(seconds, '18');
    // Inventory mode: the six main slots, empty ones drawn empty.
    assert.equal(await page.locator('#buys .mate.party .grid6 > .ic').count(), 6);
    assert.equal(await page.locator('#buys .mate.party .grid6 > .ic.empty').count(), 2);
    assert.equal(await page.locator('#buys .mate.party .aghs').count(), 1);
    assert.equal(await page.locator('#buys img[src*="onerror"]').count(), 0);
    const midas = page.locator('#buys .mate.party .ic:has(img[src="/icons/hand_of_midas.png"]) .chg');
    assert.deepEqual([await midas.textContent(), await midas.getAttribute('class')], ['1', 'chg']);
    assert.equal(rows.some((x) => x.slot === 0), false);

    // Without the player's own slot known, slot 0 is just another friend.
    const anonymous = h.packet({ clock: 612.5 });
    delete anonymous.player;
    await h.postGsi(server.port, anonymous);
    await waitForRows(page, (r) => r && r.some((x) => x.slot === 0 && x.party));
    await h.postGsi(server.port, h.packet({ clock: 612.6 }));
    await waitForRows(page, (r) => r && !r.some((x) => x.slot === 0));

    fs.writeFileSync(friendsFile, JSON.stringify([]));
    await page.waitForTimeout(600);
    const post613 = () => h.postGsi(server.port, h.packet({ clock: 613, events: [] }));
    await post613();
    await waitForRows(page, (r) => r && r.some((x) => x.slot === 3 && x.party && x.stale), post613);
    assert.match(await page.locator('#buys .mate.stale .pty').getAttribute('title'), /связь пропала/);
  });

  it('keeps a screenshot of the overlay in a running match', async () => {
    // The page itself is transparent; a game-like backdrop only for the picture.
    await page.addStyleTag({ content: 'html { min-height: 100%; background: linear-gradient(135deg, #3b4a33, #5a4b3a 60%, #2c3340) fixed; }' });
    await page.screenshot({ path: h.screenshotPath('overlay-match.png'), clip: { x: 0, y: 150, width: 420, height: 600 } });
  });

  it('leaves an unchanged card alone when the next snapshot brings nothing new', async () => {
    await page.evaluate(() => { window.firstCell = document.querySelector('#buys .mate .ic'); });
    await h.postGsi(server.port, h.packet({ clock: 613.5, events: [] }));
    await page.waitForFunction(() => snap.map.clock_time === 613.5, null, WAIT);
    assert.equal(await page.evaluate(() => window.firstCell.isConnected), true);
  });

  it('shows the allies card with gold, net worth and inventory for team-keyed packets and hides the rows', async () => {
    await h.postGsi(server.port, h.teamKeyedPacket({ clock: 614 }));
    const card = page.locator('#allies');
    await card.locator('.ally').first().waitFor(WAIT);
    const allies = await card.locator('.ally').evaluateAll((els) => els.map((e) => ({
      name: e.querySelector('.nm').textContent,
      gold: e.querySelector('.gd').textContent,
      items: [...e.querySelectorAll('.inv img')].map((i) => i.title),
      hero: e.querySelector('.pt') && e.querySelector('.pt').title,
    })));
    assert.deepEqual(allies, [
      { name: 'Carry', gold: '1400 чист. 9100', items: ['Power Treads', 'Battle Fury', 'Trusty Shovel'], hero: 'Juggernaut' },
      { name: '<b>Sup</b>', gold: '150 чист. 3300', items: [], hero: 'Lion' },
    ]);
    assert.equal(await card.locator('.ally').nth(1).locator('.none').textContent(), 'пусто');
    assert.equal(await page.locator('#buys').isVisible(), false);
    // Back to the player's own packets: the rows return.
    await h.postGsi(server.port, h.packet({ clock: 615, events: [] }));
    await waitForRows(page, (r) => r && r.length >= 2);
    assert.equal(await card.isVisible(), false);
  });

  it('starts afresh on a new match', async () => {
    await h.postGsi(server.port, h.packet({ clock: -60, matchid: '7900000002', state: 'DOTA_GAMERULES_STATE_PRE_GAME' }));
    await h.postGsi(server.port, h.packet({
      clock: 20, matchid: '7900000002', events: [h.purchase(4, 40, 15)], // dust
    }));
    const rows = await waitForRows(page, (r) => r && r.length === 1 && r[0].slot === 4);
    assert.deepEqual(rows[0].cons, ['куплено: Dust of Appearance=1']);
    // Only the new match's own event is remembered.
    assert.deepEqual(await page.evaluate(() => [roshDeadAt, aegisAt, seenEvents.size, friends.length]), [null, null, 1, 0]);
  });

  it('logs no page error during the match', () => {
    assert.deepEqual(pageLogLines(server), []);
    assert.deepEqual(page.pageErrors, []);
  });
});

describe('status line, languages and layout', () => {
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

  it('speaks the status texts in all three languages', async () => {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    const text = page.locator('#statusText');
    const cases = [
      ['ru', 'Пример: так панель выглядит в матче', 'Dota 2 подключена', 'Собираем информацию'],
      ['en', 'Example: this is how the panel looks in a match', 'Dota 2 connected', 'Gathering info'],
      ['zh', '示例：比赛中面板的样子', 'Dota 2 已连接', '正在收集信息'],
    ];
    for (const [code, demoText, okText, loading] of cases) {
      await page.evaluate((c) => { setLang(c); setPreview(true); }, code);
      await text.filter({ hasText: demoText }).waitFor(WAIT);
      assert.equal(await page.locator('#loading [data-t="loading"]').textContent(), loading);
      assert.equal(await page.evaluate(() => document.documentElement.lang), code === 'zh' ? 'zh-CN' : code);
      assert.equal(await page.evaluate(() => document.body.classList.contains('demo')), true);
    }
    // A match in a playing state replaces the example.
    await h.postGsi(server.port, h.packet({ clock: 300 }));
    for (const [code, , okText] of cases) {
      await page.evaluate((c) => setLang(c), code);
      await text.filter({ hasText: okText }).waitFor(WAIT);
      assert.equal(await page.locator('#status').isVisible(), true);
    }
    await page.evaluate(() => { setLang('en'); setLang('xx'); setLang('toString'); });
    assert.equal(await page.evaluate(() => [lang, document.documentElement.lang].join()), 'en,en');
    await page.close();
  });

  it('counts a packet 15 s old as live and one older as waiting, or as not connected after setDota', async () => {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    await h.postGsi(server.port, h.packet({ clock: 310 }));
    await page.waitForFunction(() => lastPacketAt > 0, null, WAIT);
    const at = await page.evaluate(() => lastPacketAt);
    const status = () => page.evaluate(() => [document.getElementById('status').className, document.getElementById('statusText').textContent]);
    const cases = [
      [15000, false, ['card ok', 'Dota 2 подключена']],
      [15001, false, ['card wait', 'Ждём запуск матча в Dota 2']],
      [15001, true, ['card', 'Dota 2 не подключена: нажмите значок Skryer рядом с часами → «Подключить»']],
    ];
    for (const [age, missing, expected] of cases) {
      await page.clock.setFixedTime(at + age);
      await page.evaluate((m) => setDota({ missing: m }), missing);
      await page.waitForFunction((e) => document.getElementById('statusText').textContent === e, expected[1], WAIT);
      assert.deepEqual(await status(), expected, `age ${age}, missing ${missing}`);
    }
    await page.close();
  });

  it('reopens a stream that stays silent for 20 s and gets the current snapshot', async () => {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    await page.waitForFunction(() => connected, null, WAIT);
    await h.postGsi(server.port, h.packet({ clock: 330 }));
    await page.waitForFunction(() => snap && snap.map && snap.map.clock_time === 330, null, WAIT);
    await page.evaluate(() => { window.firstStream = es; realMsg = null; });
    // Nothing arrives for 20 s: the next watchdog round (every 5 s) reconnects,
    // and the server's first event is the current snapshot.
    await page.clock.setFixedTime(await page.evaluate(() => Date.now() + 20001));
    await page.waitForFunction(() => es !== window.firstStream && connected && realMsg && realMsg.state.map.clock_time === 330,
      null, WAIT);
    await page.close();
  });

  it('starts a new match only when the clock jumps back by more than 30 s', async () => {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    await page.waitForFunction(() => connected, null, WAIT);
    const roshan = { event_type: 'roshan_killed', game_time: 280, killed_by_team: 'dire' };
    const cases = [
      // [clock of the next packet, Roshan kill still remembered]
      [200, true],
      [175, true],
      [100, false],
    ];
    for (const [clock, remembered] of cases) {
      await h.postGsi(server.port, h.packet({ clock, events: clock === 200 ? [roshan] : [] }));
      await page.waitForFunction((c) => snap && snap.map && snap.map.clock_time === c, clock, WAIT);
      assert.equal(await page.evaluate(() => roshDeadAt !== null), remembered, `clock ${clock}`);
    }
    await page.close();
  });

  it('places and scales the panel after applyLayout', async () => {
    const cases = [
      // [window height, query, settings, --scale, --top, right edge]
      [1080, '', { scale: 1, top: 185, side: 'left' }, '1.000', '185px', null],
      [1440, '', { scale: 1, top: 185, side: 'left' }, '1.333', '247px', null],
      [720, '', { scale: 1, top: 185, side: 'left' }, '1.000', '185px', null],
      [2400, '', { scale: 1, top: 100, side: 'left' }, '2.000', '200px', null],
      [1080, '&scale=1.5', { scale: 1, top: 185, side: 'left' }, '1.500', '278px', null],
      [1080, '&scale=abc', { scale: 1.2, top: 185, side: 'right' }, '1.200', '185px', 1280 - 16],
    ];
    for (const [height, query, settings, scale, top, right] of cases) {
      const page = await h.openOverlay(browser, server.port, '?view=full' + query);
      await page.setViewportSize({ width: 1280, height });
      await page.evaluate((s) => { setPreview(true); applyLayout(s); }, settings);
      await page.waitForFunction(() => document.body.classList.contains('anim'), null, WAIT);
      const vars = await page.evaluate(() => [
        getComputedStyle(document.documentElement).getPropertyValue('--scale').trim(),
        getComputedStyle(document.documentElement).getPropertyValue('--top').trim(),
      ]);
      assert.deepEqual(vars, [scale, top], `height ${height} ${query}`);
      // The panel settles where the variables say (later layouts glide there).
      const box = await page.waitForFunction(([t, r, s]) => {
        const b = document.getElementById('panel').getBoundingClientRect();
        const okTop = Math.abs(b.top - parseFloat(t)) < 0.5;
        const okWidth = Math.abs(b.width - 320 * Number(s)) < 0.5;
        const okSide = r === null ? Math.abs(b.left - 16) < 0.5 : Math.abs(b.right - r) < 0.5;
        return okTop && okWidth && okSide && b;
      }, [top, right, scale], WAIT);
      assert.ok(await box.jsonValue());
      await page.close();
    }
  });

  it('fades the panel when the cursor comes within the peek radius, never with peek off', async () => {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    await page.evaluate(() => { setPreview(true); applyLayout({ peek: true, peek_radius: 80 }); });
    await page.waitForFunction(() => document.getElementById('panel').getBoundingClientRect().width > 0, null, WAIT);
    const r = await page.evaluate(() => JSON.parse(JSON.stringify(document.getElementById('panel').getBoundingClientRect())));
    const y = r.top + 10;
    const cases = [
      [{ peek: true }, r.right + 80, true],
      [{ peek: true }, r.right + 81, false],
      [{ peek: true }, r.left - 80, true],
      [{ peek: false }, r.right, false],
    ];
    for (const [settings, x, faded] of cases) {
      const got = await page.evaluate(([s, cx, cy]) => {
        applyLayout(s);
        onCursor(cx, cy);
        return document.body.classList.contains('peek');
      }, [settings, x, y]);
      assert.equal(got, faded, JSON.stringify([settings, x]));
    }
    await page.close();
  });

  it('shows the dashed zone outline when the radius changes while the settings window is open', async () => {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    await page.evaluate(() => { setPreview(true); applyLayout({ peek_radius: 80 }); });
    await page.waitForFunction(() => document.body.classList.contains('anim'), null, WAIT);
    await page.evaluate(() => applyLayout({ peek_radius: 150 }));
    const zone = page.locator('#peekZone');
    assert.match(await zone.getAttribute('class'), /\bon\b/);
    // The outline glides to the panel grown by the new radius.
    await page.waitForFunction(() => {
      const p = document.getElementById('panel').getBoundingClientRect();
      const z = document.getElementById('peekZone').getBoundingClientRect();
      return Math.abs(p.left - z.left - 150) < 0.5;
    }, null, WAIT);
    await page.waitForFunction(() => !document.getElementById('peekZone').classList.contains('on'), null, WAIT);
    await page.evaluate(() => { setPreview(false); applyLayout({ peek_radius: 60 }); });
    assert.equal(await page.evaluate(() => document.getElementById('peekZone').classList.contains('on')), false);
    await page.close();
  });

  it('hides everything while the root element has app-off', async () => {
    const page = await h.openOverlay(browser, server.port, '?view=full');
    await page.evaluate(() => setPreview(true));
    await page.locator('#status').waitFor({ state: 'visible', ...WAIT });
    await page.evaluate(() => document.documentElement.classList.add('app-off'));
    for (const sel of ['#panel', '#status', '#buys', '#status .dot']) {
      assert.equal(await page.locator(sel).isVisible(), false, sel);
    }
    await page.evaluate(() => document.documentElement.classList.remove('app-off'));
    await page.locator('#status').waitFor({ state: 'visible', ...WAIT });
    await page.close();
  });

  it('hides the panel without a live game or the settings window, and the healthy status line without view=full', async () => {
    const page = await h.openOverlay(browser, server.port, '');
    await page.waitForFunction(() => connected, null, WAIT);
    await page.evaluate(() => setPreview(false));
    await h.postGsi(server.port, h.packet({ clock: 320, state: 'DOTA_GAMERULES_STATE_GAME_IN_PROGRESS' }));
    await page.waitForFunction(() => document.getElementById('status').classList.contains('ok'), null, WAIT);
    assert.equal(await page.evaluate(() => document.body.classList.contains('off')), false);
    assert.equal(await page.locator('#status').isVisible(), false);
    for (const id of ['#death', '#next', '#queue', '#rosh']) assert.equal(await page.locator(id).isVisible(), false, id);
    // Packets stop: after 15 s the whole panel goes, the broken status line with it.
    const at = await page.evaluate(() => lastPacketAt);
    await page.clock.setFixedTime(at + 15001);
    await page.waitForFunction(() => document.body.classList.contains('off'), null, WAIT);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('panel')).display), 'none');
    // The settings window brings it back, with the example.
    await page.evaluate(() => setPreview(true));
    await page.locator('#status').filter({ hasText: 'Пример' }).waitFor(WAIT);
    await page.close();
  });
});

describe('page errors reach the program log', () => {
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

  it('logs an uncaught error with its place and an unhandled rejection with its stack', async () => {
    const page = await h.openOverlay(browser, server.port, '');
    await page.waitForFunction(() => connected, null, WAIT);
    await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'setTimeout(function () { throw new Error("boom in a timer"); }, 0);';
      document.body.appendChild(s);
      Promise.reject(new Error('nobody waits for me'));
    });
    const deadline = Date.now() + WAIT.timeout;
    let lines = [];
    while (Date.now() < deadline) {
      lines = pageLogLines(server);
      if (lines.length >= 2) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(lines.some((l) => /ERROR page overlay: Uncaught Error: boom in a timer @ :\d+:\d+$/.test(l)), lines.join('\n'));
    assert.ok(lines.some((l) => /ERROR page overlay: promise: Error: nobody waits for me/.test(l)), lines.join('\n'));
    await page.close();
  });
});

describe('bad input', () => {
  it('keeps running on a rejected or missing rules document, logs the rejection once and draws no cells', async () => {
    const dir = h.tempDir('skryer-rules-');
    const bad = path.join(dir, 'bad.json');
    fs.writeFileSync(bad, JSON.stringify({ v: 2, rev: 5, party: [] }));
    const cases = [
      [['--rules', bad], /^.*ERROR page overlay: display rules rejected: v: ожидается 1$/],
      [['--no-rules'], /^.*ERROR page overlay: display rules rejected: не объект$/],
    ];
    for (const [args, line] of cases) {
      const server = await h.startServer(args);
      const browser = await h.launch();
      try {
        const page = await h.openOverlay(browser, server.port, '');
        await page.waitForFunction(() => connected, null, WAIT);
        for (const clock of [100, 101, 102]) {
          await h.postGsi(server.port, h.packet({ clock, events: [h.purchase(1, 1, 90), h.purchase(1, 42, 95)] }));
        }
        const rows = await waitForRows(page, (r) => r && r.length === 1);
        assert.deepEqual([rows[0].items, rows[0].cons], [[], []]);
        // Once at start and once more when the first snapshot names the revision.
        const logged = pageLogLines(server);
        assert.ok(logged.length >= 1 && logged.length <= 2, logged.join('\n'));
        for (const l of logged) assert.match(l, line);
        await h.postGsi(server.port, h.packet({ clock: 103 }));
        await page.waitForTimeout(300);
        assert.equal(pageLogLines(server).length, logged.length);
        assert.deepEqual(page.pageErrors, []);
      } finally {
        await browser.close();
        await server.stop();
      }
    }
  });

  it('draws unknown heroes and items by readable keys and survives mistyped snapshot members', async () => {
    const dir = h.tempDir('skryer-friends-');
    const friendsFile = path.join(dir, 'friends.json');
    // Two bad names, one good item in slot 3, padding outside the main slots up
    // to 32 entries, then a blink in slot 2 that the cut must drop.
    const items = [{ name: '<b>', slot: 0 }, { name: 'x'.repeat(65), slot: 1 }, { name: 'item_branches', slot: 3 }];
    while (items.length < 32) items.push({ name: 'item_branches', slot: 20 + items.length });
    items.push({ name: 'item_blink', slot: 2 });
    fs.writeFileSync(friendsFile, JSON.stringify([
      { slot: 2, game_time: 'soon', hero: { name: 'npc_dota_hero_not_in_the_data' }, abilities: 'none', items },
      { slot: 'three', hero: 5 },
      7,
    ]));
    const server = await h.startServer(['--friends', friendsFile]);
    const browser = await h.launch();
    try {
      const page = await h.openOverlay(browser, server.port, '');
      await page.waitForFunction(() => connected, null, WAIT);
      await page.waitForTimeout(600);
      const odd = h.packet({ clock: 200 });
      odd.events = 'not a list';
      odd.player.gpm = 'lots';
      await h.postGsi(server.port, odd);
      const broken = h.packet({ clock: 201 });
      broken.map = { clock_time: 'late', game_state: 7, matchid: null };
      await h.postGsi(server.port, broken);
      const post202 = () => h.postGsi(server.port, h.packet({ clock: 202 }));
      await post202();
      // Again until the server has read the friends file (every 500 ms).
      const rows = await waitForRows(page, (r) => r && r.length === 1 && r[0].party, post202);
      assert.equal(rows[0].hero, 'Not in the data');
      // Bad names are dropped and the list is cut to 32 entries before slots are read.
      assert.equal(await page.locator('#buys .grid6 > .ic:not(.empty)').count(), 1);
      assert.equal(await page.locator('#buys .grid6 > .ic:not(.empty) img').getAttribute('src'), '/icons/branches.png');

      // Whatever arrives, the page goes on drawing.
      const bad = [null, 5, 'text', [], { state: [] }, { state: { map: [] } }, { allies: { list: 'x' }, purchases: { bySlot: [], heroes: 'a', deaths: { 1: 'x' } } },
        { purchases: { bySlot: { 1: [null, 7, { item: 'x' }, { item: 1, t: 'late' }] }, mySlot: 'me', conflicts: 'all' } },
        { friends: [{ slot: 1, abilities: [{ name: 'a_b', cooldown: Infinity, max_charges: 'x' }] }] }];
      const errors = await page.evaluate((msgs) => {
        const out = [];
        for (const m of msgs) {
          try { applyMsg(m, true); } catch (e) { out.push(String(e)); }
        }
        return out;
      }, bad);
      assert.deepEqual(errors, []);
      await h.postGsi(server.port, h.packet({ clock: 203 }));
      await waitForRows(page, (r) => r && r.length === 1 && r[0].party);
      assert.deepEqual(page.pageErrors, []);
      assert.deepEqual(pageLogLines(server), []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});

describe('editor preview', () => {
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

  it('shows the example even during a real match and follows the editor messages of its own origin', async () => {
    const page = await h.openOverlay(browser, server.port, '?editor=1');
    await h.postGsi(server.port, h.packet({ clock: 500, events: [h.purchase(1, 116, 450)] }));
    let rows = await waitForRows(page, (r) => r && r.length === 4);
    assert.deepEqual(rows.map((r) => [r.slot, r.party]), [[1, true], [2, true], [3, false], [4, false]]);
    assert.equal(await page.locator('#status').isVisible(), false);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('panel'), '::before').display), 'none');

    // Another origin is ignored; our own replaces the purchases of allies outside the party.
    await page.evaluate(() => window.dispatchEvent(new MessageEvent('message',
      { origin: 'http://example.invalid', data: { bySlot: { 3: [{ item: 1, t: 10 }] } } })));
    rows = await readRows(page);
    assert.equal(rows.find((r) => r.slot === 3).items.length, 2);
    await page.evaluate(() => window.postMessage({ bySlot: { 3: [{ item: 1, t: 10 }] }, friends: [] }, location.origin));
    rows = await waitForRows(page, (r) => r && r.every((x) => !x.party) && r.find((x) => x.slot === 3).items.length === 1);
    assert.deepEqual(rows.map((r) => [r.slot, r.items]), [[1, []], [2, []], [3, ['Blink Dagger*']], [4, []]]);

    // Editor rules hide the history items; null falls back to the loaded ones.
    await page.evaluate(() => window.postMessage({ rules: { v: 1, history: { items: { default: 'hide' } } } }, location.origin));
    await waitForRows(page, (r) => r && r.find((x) => x.slot === 3).items.length === 0);
    await page.evaluate(() => window.postMessage({ rules: null }, location.origin));
    await waitForRows(page, (r) => r && r.find((x) => x.slot === 3).items.length === 1);
    assert.deepEqual(page.pageErrors, []);
  });
});
