'use strict';
// The overlay's own game cards in headless Chromium against the program's own
// server: next map event and queue, Roshan, respawn, own numbers and the chime.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');

const WAIT = { timeout: 60000 };
const IN_PROGRESS = 'DOTA_GAMERULES_STATE_GAME_IN_PROGRESS';

// Web Audio without a speaker: every context renders offline, and the
// oscillators' starts and the gain ramps are noted for the test to read.
function audioSpy() {
  const log = { made: 0, starts: [], ramps: [], contexts: [] };
  window.audioLog = log;
  const Offline = window.OfflineAudioContext;
  window.AudioContext = class extends Offline {
    constructor() {
      super(1, 48000 * 1.5, 48000);
      log.made += 1;
      log.contexts.push(this);
    }
  };
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (when) {
    log.starts.push({ type: this.type, freq: this.frequency.value, when });
    return start.apply(this, arguments);
  };
  const ramp = AudioParam.prototype.exponentialRampToValueAtTime;
  AudioParam.prototype.exponentialRampToValueAtTime = function (value, time) {
    log.ramps.push([value, time]);
    return ramp.apply(this, arguments);
  };
}

// Animation frames the page asks for, counted from its start.
function frameCounter() {
  window.framesAsked = 0;
  const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    window.framesAsked += 1;
    return ask(callback);
  };
}

const openWithAudioSpy = (browser, port, query) => openWithInit(browser, port, query, audioSpy);

async function openWithInit(browser, port, query, init) {
  const context = await browser.browser.newContext({ viewport: { width: 1280, height: 1080 } });
  await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  await page.goto(`http://127.0.0.1:${port}/${query}`);
  page.pageErrors = errors;
  page.close = () => context.close();
  return page;
}

// A packet at a clock, paused unless told otherwise, so that the texts stand still.
function at(clock, extra = {}) {
  const p = h.packet({ clock, state: extra.state || IN_PROGRESS, events: extra.events || [] });
  p.map.paused = extra.paused !== false;
  if (extra.hero) Object.assign(p.hero, extra.hero);
  if (extra.player) Object.assign(p.player, extra.player);
  if (extra.items) p.items = extra.items;
  if (extra.edit) extra.edit(p);
  return p;
}

// A map event as the game sends it, at a time of the match clock
// (the harness's packets run the game time 90 s ahead of the clock).
const mapEvent = (type, clock) => ({ event_type: type, game_time: clock + 90 });

function readCards(page) {
  return page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const shown = (id) => el(id).offsetParent !== null;
    return {
      next: [el('nextLbl').textContent, el('nextVal').textContent, el('nextHint').textContent],
      nextClass: el('next').className,
      soon: el('nextVal').classList.contains('soon'),
      queue: shown('queue') ? [...el('queue').querySelectorAll('.row')].map((r) =>
        r.querySelector('.ev').textContent + ' ' + r.querySelector('.tm').textContent +
        (r.querySelector('.tm').classList.contains('soon') ? '*' : '')) : null,
      rosh: shown('rosh') ? [el('roshSt').textContent, el('roshTm').textContent, el('rosh').className] : null,
      death: shown('death') ? [el('deathVal').textContent, el('deathBb').textContent] : null,
      me: shown('me') ? [...el('me').querySelectorAll('.mi')].map((m) => m.textContent) : null,
    };
  });
}

async function waitForCards(page, check) {
  let last = null;
  const deadline = Date.now() + WAIT.timeout;
  for (;;) {
    last = await readCards(page);
    if (check(last)) return last;
    if (Date.now() > deadline) break;
    await page.waitForTimeout(30);
  }
  throw new Error('cards never matched; last seen: ' + JSON.stringify(last));
}

async function postAndWait(server, page, packet) {
  await h.postGsi(server.port, packet);
  const c = packet.map.clock_time;
  await page.waitForFunction((x) => snap && snap.map && snap.map.clock_time === x, c, WAIT);
  // One frame later the cards show the packet.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const pageLogLines = (server) => server.logText().split('\n').filter((l) => l.includes('page overlay:'));

describe('the full view in a scripted match', () => {
  let server;
  let browser;
  let page;

  before(async () => {
    server = await h.startServer([]);
    browser = await h.launch();
    page = await h.openOverlay(browser, server.port, '?view=full');
    await page.waitForFunction(() => connected, null, WAIT);
    // No portraits here: until their loading settles the panel waits for the
    // top bar's heroes and shows none of its cards.
    await page.waitForFunction(() => tbIconsState === 'settled', null, WAIT);
    await page.evaluate(() => setLang('en'));
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  it('counts down to the next map event, gold when close, red with the hint in the camp-stack lead', async () => {
    const cases = [
      {
        clock: 235, next: ['Bounty runes', '0:05', 'at 4:00'], nextClass: 'card', soon: true,
        // Equal times keep the schedule order: the camp stack is not first and gets no lead hint.
        queue: ['Water runes 0:05*', 'Camp stack 0:05*', 'Power rune 2:05', 'Wisdom rune 3:05'],
      },
      { clock: 53, next: ['Camp stack', '0:07', 'pull now'], nextClass: 'card now', soon: true },
      { clock: 52, next: ['Camp stack', '0:08', 'at 1:00'], nextClass: 'card', soon: true },
      { clock: 720, next: ['Camp stack', '1:00', 'at 13:00'], nextClass: 'card', soon: false },
    ];
    for (const c of cases) {
      await postAndWait(server, page, at(c.clock));
      const cards = await readCards(page);
      assert.deepEqual(cards.next, c.next, `clock ${c.clock}`);
      assert.equal(cards.nextClass, c.nextClass, `clock ${c.clock}`);
      assert.equal(cards.soon, c.soon, `clock ${c.clock}`);
      if (c.queue) assert.deepEqual(cards.queue, c.queue);
      assert.equal(cards.queue.length, 4);
      assert.ok(cards.rosh, 'the Roshan card shows in the game');
    }
  });

  it('shows the game state and the countdown to the horn before the game, without queue and Roshan', async () => {
    await postAndWait(server, page, at(-30, { state: 'DOTA_GAMERULES_STATE_PRE_GAME' }));
    const cards = await readCards(page);
    assert.deepEqual(cards.next, ['Pre-game', '-0:30', '']);
    assert.equal(cards.nextClass, 'card');
    assert.equal(cards.queue, null);
    assert.equal(cards.rosh, null);
    assert.equal(await page.evaluate(() => document.getElementById('nextDrain').style.width), '0%');
  });

  it('follows Roshan from the kill and the aegis events, repeated as the game repeats them', async () => {
    const kill = mapEvent('roshan_killed', 1500);
    const aegis = mapEvent('aegis_picked_up', 1620);
    const cases = [
      [1700, [kill], ['Roshan — not before', '4:40', 'card']],
      [1810, [kill, aegis], ['Aegis expires', '1:50', 'card aegis']],
      [2000, [kill, aegis], ['Maybe, not later than', '2:40', 'card maybe']],
    ];
    for (const [clock, events, rosh] of cases) {
      await postAndWait(server, page, at(clock, { events }));
      assert.deepEqual((await readCards(page)).rosh, rosh, `clock ${clock}`);
    }
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('roshTm')).color), 'rgb(227, 181, 77)');
    // At 660 s the kill is forgotten and the card turns to Roshan alive.
    await h.postGsi(server.port, at(2160, { events: [kill, aegis] }));
    const cards = await waitForCards(page, (c) => c.rosh && c.rosh[2] === 'card alive');
    assert.deepEqual(cards.rosh, ['Roshan alive', '', 'card alive']);
    assert.equal(await page.evaluate(() => [roshDeadAt, aegisAt].join()), ',');

    // The hotkeys' hooks, as the program runs them.
    await page.evaluate(() => window.markRoshanDead && window.markRoshanDead());
    await waitForCards(page, (c) => c.rosh && c.rosh[0] === 'Roshan — not before' && c.rosh[1] === '8:00');
    await page.evaluate(() => window.clearRoshan && window.clearRoshan());
    await waitForCards(page, (c) => c.rosh && c.rosh[2] === 'card alive');
  });

  it('shows the respawn card with its buyback line while the hero is dead', async () => {
    const cases = [
      [{ alive: false, respawn_seconds: 25, buyback_cost: 1200 }, { gold: 1500 }, ['0:25', 'Buyback 1200 gold — enough']],
      [{ alive: false, respawn_seconds: 25, buyback_cost: 1200 }, { gold: 900 }, ['0:25', 'Buyback 1200 gold']],
      [{ alive: false, respawn_seconds: 61, buyback_cooldown: 100, buyback_cost: 1200 }, {}, ['1:01', 'Buyback on cooldown 1:40']],
      [{ alive: false }, {}, ['0:00', 'Buyback 0 gold']],
      [{ alive: true, respawn_seconds: 0 }, {}, null],
    ];
    let clock = 800;
    for (const [hero, player, death] of cases) {
      await postAndWait(server, page, at(clock++, { hero, player }));
      assert.deepEqual((await readCards(page)).death, death, JSON.stringify(hero));
    }
    await postAndWait(server, page, at(clock++, { hero: { alive: false }, state: 'DOTA_GAMERULES_STATE_POST_GAME' }));
    assert.equal((await readCards(page)).death, null, 'only in the game');
  });

  it('keeps a screenshot of the full view in the camp-stack lead with the hero dead', async () => {
    await postAndWait(server, page, at(1734, {
      events: [mapEvent('roshan_killed', 1500)], hero: { alive: false, respawn_seconds: 25, buyback_cost: 1400 },
    }));
    await page.addStyleTag({ content: 'html { min-height: 100%; background: linear-gradient(135deg, #3b4a33, #5a4b3a 60%, #2c3340) fixed; }' });
    await page.screenshot({ path: h.screenshotPath('overlay-full-view.png'), clip: { x: 0, y: 150, width: 420, height: 600 } });
  });

  it('shows the own numbers the rules choose, the net worth with a space between thousands', async () => {
    await page.waitForFunction(() => Object.keys(itemByKeyIdx).length > 0 && RULES, null, WAIT);
    await page.evaluate(() => { RULES = DisplayRules.normalize(Object.assign({}, RULES, { me: { stats: ['gpm', 'xpm', 'nw'], every: 4 } })); });
    const items = {
      slot0: { name: 'item_arcane_boots' }, slot1: { name: 'item_blink' }, slot2: { name: 'empty' },
      stash0: { name: 'item_aether_lens' }, neutral0: { name: 'item_magic_wand' }, teleport0: { name: 'item_tpscroll' },
    };
    await postAndWait(server, page, at(900, { items, player: { gold: 1194 } }));
    let cards = await waitForCards(page, (c) => c.me && c.me.length === 3);
    assert.deepEqual(cards.me, ['GPM 410', 'XPM 480', 'Net worth 7 679']);
    assert.equal(await page.locator('#me .mv').first().evaluate((e) => getComputedStyle(e).fontWeight), '700');
    // A packet without items hides the net worth and keeps the others.
    await page.evaluate(() => { meShown = null; });
    await postAndWait(server, page, at(901, { edit: (p) => { delete p.items; } }));
    cards = await readCards(page);
    assert.deepEqual(cards.me, ['GPM 410', 'XPM 480']);
    // Right-aligned at the right edge.
    await page.evaluate(() => applyLayout({ side: 'right' }));
    assert.equal(await page.locator('#me').evaluate((e) => getComputedStyle(e).justifyContent), 'flex-end');
    await page.evaluate(() => applyLayout({ side: 'left' }));
  });

  it('keeps the shown numbers for the rules interval and redraws at once when the stats change', async () => {
    await page.evaluate(() => { meShown = null; });
    await postAndWait(server, page, at(902, { player: { gpm: 500 } }));
    assert.equal((await readCards(page)).me[0], 'GPM 500');
    await postAndWait(server, page, at(903, { player: { gpm: 501 } }));
    assert.equal((await readCards(page)).me[0], 'GPM 500', 'within 4 s the numbers stay');
    await page.evaluate(() => { meAt -= 4000; });
    await postAndWait(server, page, at(904, { player: { gpm: 502 } }));
    assert.equal((await readCards(page)).me[0], 'GPM 502');
    await page.evaluate(() => { RULES = DisplayRules.normalize(Object.assign({}, RULES, { me: { stats: ['kda', 'lhdn', 'gold'] } })); });
    await postAndWait(server, page, at(905, { player: { gold: 12345, kills: 0, deaths: undefined, assists: 4 } }));
    assert.deepEqual((await readCards(page)).me, ['K/D/A 0/0/4', 'LH/DN 40/3', 'Gold 12 345']);
  });

  it('hides the timers without a clock and the own cards for a spectator, with no page error', async () => {
    const cases = [
      ['no map', (p) => { delete p.map; }, ['No match', '--:--', '']],
      ['a text clock', (p) => { p.map.clock_time = '12:00'; }, ['Waiting', '--:--', '']],
    ];
    for (const [name, edit] of cases) {
      const p = at(950, { edit });
      await h.postGsi(server.port, p);
      const cards = await waitForCards(page, (c) => c.next[1] === '--:--');
      assert.deepEqual(cards.next, cases.find((c) => c[0] === name)[2], name);
      assert.equal(cards.queue, null, name);
      assert.equal(cards.rosh, null, name);
      await postAndWait(server, page, at(951));
    }
    // Team-keyed packets: no respawn card, no own numbers.
    const spectator = h.teamKeyedPacket({ clock: 960 });
    spectator.map.paused = true;
    spectator.hero.team2.player0.alive = false;
    await postAndWait(server, page, spectator);
    const cards = await readCards(page);
    assert.equal(cards.death, null);
    assert.equal(cards.me, null);
    assert.deepEqual(page.pageErrors, []);
    assert.deepEqual(pageLogLines(server), []);
  });
});

describe('own numbers without view=full', () => {
  it('shows the own numbers and hides the timer cards', async () => {
    const server = await h.startServer([]);
    const browser = await h.launch();
    try {
      const page = await h.openOverlay(browser, server.port, '');
      await page.waitForFunction(() => connected && Object.keys(itemByKeyIdx).length > 0, null, WAIT);
      await h.postGsi(server.port, at(300, { hero: { alive: false } }));
      // The built-in rules show the net worth alone.
      const cards = await waitForCards(page, (c) => c.me && c.me[0] === 'Нетворс 2 120');
      assert.deepEqual(cards.me, ['Нетворс 2 120']);
      for (const id of ['#death', '#next', '#queue', '#rosh']) assert.equal(await page.locator(id).isVisible(), false, id);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});

describe('page logic', () => {
  let server;
  let browser;
  let page;
  before(async () => {
    server = await h.startServer([]);
    browser = await h.launch();
    page = await openWithAudioSpy(browser, server.port, '?view=full');
    await page.waitForFunction(() => connected && Object.keys(itemByKeyIdx).length > 0, null, WAIT);
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  it('writes times as minutes and seconds and finds the next time of an event', async () => {
    const got = await page.evaluate(() => ({
      fmt: [245, 720, 0, 59.4, 59.5, -5, -0.2, 3600].map(fmt),
      next: [['bounty', 240], ['bounty', 239.9], ['water', 240], ['water', 100], ['power', 0], ['stack', 60], ['torm', 1800]]
        .map(([k, t]) => nextTime(SCHEDULE.find((e) => e.key === k), t)),
    }));
    assert.deepEqual(got.fmt, ['4:05', '12:00', '0:00', '0:59', '1:00', '0:00', '0:00', '60:00']);
    assert.deepEqual(got.next, [480, 240, null, 120, 360, 120, 2400]);
  });

  it('drains the bar toward the next event, clamped to the card', async () => {
    const cases = [
      [200, '83.33%'], // bounty runes in 40 of 240 s
      [100, '83.33%'], // water runes in 20 s, a fixed-time event counting 120 s
      [0, '0%'], // the camp stack a whole minute away
      [-250, '0%'], // before the bounty start: clamped
    ];
    for (const [clock, width] of cases) {
      const got = await page.evaluate((c) => {
        snap = { map: { clock_time: c, game_state: 'DOTA_GAMERULES_STATE_GAME_IN_PROGRESS', paused: true } };
        baseClock = c;
        paused = true;
        frameTimers(c, true);
        return document.getElementById('nextDrain').style.width;
      }, clock);
      assert.equal(got, width, `clock ${clock}`);
    }
  });

  it('turns the Roshan card at the edges of its windows', async () => {
    const cases = [
      // [Roshan killed at, aegis at, clock, state key, time, classes]
      [0, null, 479, 'roshMin', '0:01', 'card'],
      [0, null, 480, 'roshMax', '3:00', 'card maybe'],
      [0, null, 659, 'roshMax', '0:01', 'card maybe'],
      [1500, 1500, 1799, 'aegis', '0:01', 'card aegis'],
      [1500, 1500, 1800, 'roshMin', '3:00', 'card'],
      [null, 1500, 1800, 'roshAlive', '', 'card alive'],
    ];
    for (const [dead, aegis, t, key, time, cls] of cases) {
      const got = await page.evaluate(([d, a, c]) => {
        roshDeadAt = d;
        aegisAt = a;
        renderRoshan(c);
        return [document.getElementById('roshSt').textContent, document.getElementById('roshTm').textContent,
          document.getElementById('rosh').className];
      }, [dead, aegis, t]);
      const text = await page.evaluate((k) => tr(k), key);
      assert.deepEqual(got, [text, time, cls], `${dead} ${aegis} ${t}`);
    }
    // At 660 s the kill is forgotten; the next frame says alive.
    const after660 = await page.evaluate(() => {
      roshDeadAt = 0;
      aegisAt = null;
      renderRoshan(660);
      const first = [roshDeadAt, document.getElementById('rosh').className];
      renderRoshan(661);
      return [first, document.getElementById('roshSt').textContent];
    });
    assert.deepEqual(after660, [[null, 'card'], 'Рошан жив']);
    await page.evaluate(() => clearRoshan());
  });

  it('chimes once per mark crossed while sounding, never for a late join, a pause, a reload or a clock back', async () => {
    const cases = [
      // [name, steps as [clock, sounding allowed] or 'reset', chimes]
      ['late join at 290, then 340', [[290, true], [340, true], [341, true]], 1],
      ['a mark 3 s past still sounds', [[335, true], [343, true]], 1],
      ['a mark 3.5 s past is silent', [[335, true], [343.5, true]], 0],
      ['a pause across the mark', [[335, true], [339, true], [345, false], [346, true]], 0],
      ['a reload just past the mark', ['reset', [341, true], [342, true]], 0],
      ['a clock 20 s back', [[335, true], [341, true], [321, true], [341, true], [401, true]], 2],
      ['no clock, then a late join', [[null, true], [290, true]], 0],
      ['before the first mark', [[100, true], [279, true], [280, true]], 1],
    ];
    const got = await page.evaluate((list) => {
      const original = window.chime;
      let count = 0;
      window.chime = () => { count += 1; };
      const out = {};
      try {
        for (const [name, steps] of list) {
          resetNotify();
          count = 0;
          for (const s of steps) {
            if (s === 'reset') resetNotify();
            else checkNotify(s[0], s[1]);
          }
          out[name] = count;
        }
        soundOn = false;
        resetNotify();
        count = 0;
        checkNotify(335, true);
        checkNotify(340, true);
        out['sound off'] = count;
      } finally {
        soundOn = true;
        window.chime = original;
        resetNotify();
      }
      return out;
    }, cases.map(([name, steps]) => [name, steps]));
    for (const [name, , chimes] of cases) assert.equal(got[name], chimes, name);
    assert.equal(got['sound off'], 0);
  });

  it('adds up the net worth from the gold and the priced items of the counted slots', async () => {
    const cases = [
      ['items in slot, stash and neutral slots', { slot0: { name: 'item_blink' }, stash5: { name: 'item_magic_wand' }, neutral0: { name: 'item_tpscroll' } }, 1000, 3810],
      ['teleport0 and slot9 add nothing', { teleport0: { name: 'item_tpscroll' }, slot9: { name: 'item_blink' } }, 1000, 1000],
      ['"empty" and unknown keys add nothing', { slot0: { name: 'empty' }, slot1: { name: 'item_no_such_thing' }, slot2: { name: 7 }, slot3: 'x' }, 1000, 1000],
      ['no gold', { slot0: { name: 'item_blink' } }, undefined, null],
      ['gold as a text', { slot0: { name: 'item_blink' } }, '1000', null],
      ['no items section', undefined, 1000, null],
      ['a team tree', { team2: { player0: { slot0: { name: 'item_blink' } } } }, 1000, null],
    ];
    for (const [name, items, gold, nw] of cases) {
      const got = await page.evaluate(([i, g]) => {
        const saved = snap;
        snap = { items: i };
        try { return myNetWorth({ gold: g }); } finally { snap = saved; }
      }, [items, gold]);
      assert.equal(got, nw, name);
    }
  });

  it('plays two soft sine notes at the volume, nothing at all when it is too low', async () => {
    const cases = [
      // [volume, peak or null for silence]
      [0, null],
      [4, null],
      [5, 0.0006],
      [50, 0.06],
      [100, 0.24],
      [150, 0.24],
      [-3, null],
    ];
    for (const [v, peak] of cases) {
      const got = await page.evaluate((vol) => {
        audioCtx = null;
        const log = window.audioLog;
        log.made = 0;
        log.starts = [];
        log.ramps = [];
        volume = vol;
        chime();
        return { made: log.made, starts: log.starts, ramps: log.ramps };
      }, v);
      if (peak === null) {
        assert.deepEqual([got.made, got.starts.length], [0, 0], `volume ${v}: no audio context at all`);
        continue;
      }
      assert.equal(got.made, 1, `volume ${v}`);
      assert.deepEqual(got.starts.map((s) => [s.type, Math.round(s.freq * 10) / 10, Math.round(s.when * 1000) / 1000]),
        [['sine', 329.6, 0], ['sine', 493.9, 0.05]], `volume ${v}`);
      // Up to the peak in 0.04 s, down to 0.0001 at the note's end.
      assert.deepEqual(got.ramps.map(([x, t]) => [Math.round(x * 1e7) / 1e7, Math.round(t * 1000) / 1000]),
        [[peak, 0.04], [0.0001, 0.9], [peak, 0.09], [0.0001, 0.85]], `volume ${v}`);
    }
  });

  it('renders the notes to the output', async () => {
    const level = await page.evaluate(async () => {
      audioCtx = null;
      volume = 50;
      chime();
      const buffer = await audioCtx.startRendering();
      const data = buffer.getChannelData(0);
      const peakIn = (from, to) => {
        let m = 0;
        for (let i = Math.floor(from * buffer.sampleRate); i < Math.floor(to * buffer.sampleRate); i++) m = Math.max(m, Math.abs(data[i]));
        return m;
      };
      return { notes: peakIn(0.04, 0.3), after: peakIn(1.0, 1.5) };
    });
    assert.ok(level.notes > 0.05 && level.notes <= 0.121, JSON.stringify(level));
    assert.ok(level.after < 1e-6, JSON.stringify(level));
  });

  it('plays the listen button whatever the reminders switch says, and swallows every audio failure', async () => {
    const got = await page.evaluate(async () => {
      const log = window.audioLog;
      applyLayout({ sound: false, volume: 50 });
      audioCtx = null;
      log.starts = [];
      testChime();
      const listened = log.starts.length;
      const Real = window.AudioContext;
      const errors = [];
      const attempt = (what) => { try { what(); } catch (e) { errors.push(String(e)); } };
      // A constructor that throws.
      window.AudioContext = class { constructor() { throw new Error('no audio device'); } };
      audioCtx = null;
      attempt(testChime);
      // A resume that rejects, and one that throws.
      window.AudioContext = Real;
      audioCtx = { state: 'suspended', currentTime: 0, resume: () => Promise.reject(new Error('resume refused')) };
      attempt(testChime);
      audioCtx = { state: 'suspended', resume: () => { throw new Error('resume threw'); } };
      attempt(testChime);
      // A closed context is replaced.
      audioCtx = new Real();
      await audioCtx.startRendering();
      const made = log.made;
      audioCtx = { state: 'closed' };
      attempt(testChime);
      await new Promise((r) => setTimeout(r, 300));
      applyLayout({ sound: true });
      return { listened, errors, replaced: log.made - made };
    });
    assert.deepEqual(got, { listened: 2, errors: [], replaced: 1 });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(pageLogLines(server), []);
    assert.deepEqual(page.pageErrors, []);
  });
});

describe('the reminder on a running clock', () => {
  it('stays silent for a late join at 4:50 and chimes once on crossing 5:40, not during a pause', async () => {
    const server = await h.startServer([]);
    const browser = await h.launch();
    try {
      const page = await openWithAudioSpy(browser, server.port, '?view=full');
      await page.waitForFunction(() => connected, null, WAIT);
      const notes = () => page.evaluate(() => window.audioLog.starts.length);
      await postAndWait(server, page, at(290, { paused: false }));
      await page.waitForTimeout(200);
      assert.equal(await notes(), 0, 'joining at 290 is silent');
      await postAndWait(server, page, at(339.7, { paused: false }));
      await page.waitForFunction(() => window.audioLog.starts.length === 2, null, WAIT);
      for (const clock of [341, 342]) await postAndWait(server, page, at(clock, { paused: false }));
      await page.waitForTimeout(200);
      assert.equal(await notes(), 2, 'one chime of two notes');
      // Paused across 6:40, then running again: silent.
      await postAndWait(server, page, at(399, { paused: false }));
      await postAndWait(server, page, at(400.5, { paused: true }));
      await postAndWait(server, page, at(401, { paused: false }));
      await page.waitForTimeout(200);
      assert.equal(await notes(), 2);
      assert.deepEqual(page.pageErrors, []);
      assert.deepEqual(pageLogLines(server), []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});

describe('the frame loop', () => {
  it('follows the running clock everywhere and asks for animation frames only while the bar drains', async () => {
    const server = await h.startServer([]);
    const browser = await h.launch();
    const poll = { polling: 50, ...WAIT };
    try {
      const asked = (page) => page.evaluate(() => window.framesAsked);
      // Without view=full the timer cards are hidden, yet they follow the clock: 0:59 from 300.5 on,
      // then down by the page's own clock (a busy machine may first look seconds later).
      const plain = await openWithInit(browser, server.port, '', frameCounter);
      await plain.waitForFunction(() => connected, null, WAIT);
      await postAndWait(server, plain, at(300.2, { paused: false }));
      const before = await asked(plain);
      await plain.waitForFunction(() => {
        const m = /^0:(\d\d)$/.exec(document.getElementById('nextVal').textContent);
        return m !== null && Number(m[1]) < 60 && Math.abs(Number(m[1]) - (360 - clockNow())) <= 1;
      }, null, poll);
      await plain.waitForTimeout(300);
      assert.equal(await asked(plain), before, 'no animation frame without a moving bar');

      // The full view's bar changes with every frame while the clock runs, and stops with it.
      const full = await openWithInit(browser, server.port, '?view=full', frameCounter);
      await full.waitForFunction(() => connected, null, WAIT);
      await postAndWait(server, full, at(300.2, { paused: false }));
      const running = await asked(full);
      const width = await full.evaluate(() => document.getElementById('nextDrain').style.width);
      await full.waitForFunction((n) => window.framesAsked > n + 10, running, poll);
      await full.waitForFunction((w) => document.getElementById('nextDrain').style.width !== w, width, poll);
      await postAndWait(server, full, at(301, { paused: true }));
      await full.waitForTimeout(100);
      const paused = await asked(full);
      await full.waitForTimeout(300);
      assert.equal(await asked(full), paused, 'a paused clock asks for no animation frame');
      assert.deepEqual([...plain.pageErrors, ...full.pageErrors], []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
