'use strict';
// The rules editor in headless Chromium against the program's own server with
// the rules store; the online service is the local stand-in, the image CDN is
// answered by the page's routing.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./lib/harness');

const WAIT = { timeout: 60000 };
const ROOT = path.resolve(__dirname, '..', '..');
const EXAMPLE_KEY = 'skryer-editor-example-v1';
const CDN_HOST = 'cdn.cloudflare.steamstatic.com';
// 1×1 transparent PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');
// Ability icons the CDN "lacks"; every other CDN image is the PNG.
const MISSING_ICONS = ['juggernaut_blade_dance'];

// The stand-in online service on a free port; resolves with {port, queue, requests, clear, stop}.
function startService() {
  const dir = h.tempDir('skryer-service-');
  const portFile = path.join(dir, 'port');
  const child = spawn('python3', [path.join(ROOT, 'tests', 'standin', 'service.py'), '--port-file', portFile,
    '--until-stdin-closes'], { stdio: ['pipe', 'ignore', 'inherit'] });
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + 30000;
    const poll = () => {
      if (fs.existsSync(portFile)) {
        const port = Number(fs.readFileSync(portFile, 'utf8').trim());
        const control = (method, p, body) => h.request(port, method, p, body);
        return resolve({
          port,
          queue: (answers) => control('POST', '/__control/queue', answers),
          requests: async () => JSON.parse((await control('GET', '/__control/requests')).body),
          clear: async () => { await control('DELETE', '/__control/requests'); await control('DELETE', '/__control/queue'); },
          stop: () => new Promise((done) => { child.once('exit', () => done()); child.kill('SIGTERM'); }),
        });
      }
      if (Date.now() > deadline) return reject(new Error('stand-in service did not start'));
      setTimeout(poll, 50);
    };
    child.once('error', reject);
    poll();
  });
}

// An editor page in a context of its own; outside requests are refused but
// the CDN's images. `storage` presets the example; the preview frame keeps
// every message it is posted in window.__msgs.
async function openEditor(handle, port, { storage, viewport, permissions } = {}) {
  const context = await handle.browser.newContext({ viewport: viewport || { width: 1400, height: 1000 } });
  if (permissions) await context.grantPermissions(permissions, { origin: `http://127.0.0.1:${port}` });
  await context.addInitScript(({ key, value }) => {
    if (location.search.includes('editor=1')) {
      window.__msgs = [];
      window.addEventListener('message', (e) => window.__msgs.push(e.data));
    } else if (value !== undefined && !sessionStorage.getItem('preset')) {
      sessionStorage.setItem('preset', '1');
      localStorage.setItem(key, value);
    }
  }, { key: EXAMPLE_KEY, value: storage });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.cdn = [];
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname !== CDN_HOST) return route.abort();
    page.cdn.push(url.pathname);
    const missing = MISSING_ICONS.some((k) => url.pathname.endsWith('/' + k + '.png')) || url.pathname.includes('/items/');
    return missing ? route.fulfill({ status: 404, body: '' }) : route.fulfill({ status: 200, contentType: 'image/png', body: PNG });
  });
  await page.goto(`http://127.0.0.1:${port}/editor`);
  await page.waitForFunction(() => document.querySelector('#tab-party .kind'), null, WAIT);
  page.pageErrors = errors;
  page.leave = () => Object.getPrototypeOf(page).close.call(page, { runBeforeUnload: true });
  page.close = () => context.close();
  return page;
}

// The default example's two party allies as friend snapshots, keys in order.
const ab = (name, level, slot, cooldown, more) => Object.assign({ name, level, slot, cooldown }, more);
const item = (name, slot, cooldown, more) => Object.assign({ name: 'item_' + name, slot, cooldown }, more);
const EXPECTED_FRIENDS = [
  {
    slot: 1, hero: { name: 'npc_dota_hero_juggernaut' },
    abilities: [
      ab('juggernaut_blade_fury', 4, 0, 0),
      ab('juggernaut_healing_ward', 4, 1, 25, { max_cooldown: 60 }),
      ab('juggernaut_blade_dance', 3, 2, 0, { passive: true }),
      ab('juggernaut_swift_slash', 0, 3, 0),
      ab('juggernaut_bladeform', 0, 4, 0, { passive: true }),
      ab('juggernaut_omni_slash', 2, 5, 80, { ultimate: true, max_cooldown: 120 }),
    ],
    items: [
      item('black_king_bar', 0, 0), item('blink', 1, 9, { max_cooldown: 15 }), item('hand_of_midas', 2, 0),
      item('ward_observer', 3, 0, { charges: 2 }), item('smoke_of_deceit', 4, 0, { charges: 1 }),
      item('ward_sentry', 5, 0, { charges: 1 }), item('blood_grenade', 6, 0, { charges: 2 }), item('tpscroll', 15, 0, { charges: 1 }),
      { name: 'item_aghanims_shard', slot: 16 }, { name: 'item_ultimate_scepter_2', slot: 16 },
    ],
  },
  {
    slot: 2, hero: { name: 'npc_dota_hero_axe' },
    abilities: [
      ab('axe_berserkers_call', 3, 0, 6, { max_cooldown: 14 }),
      ab('axe_battle_hunger', 3, 1, 0),
      ab('axe_counter_helix', 3, 2, 0, { passive: true }),
      ab('axe_culling_blade', 2, 3, 0, { ultimate: true, can_cast: false }),
    ],
    items: [
      item('blink', 0, 0), item('blade_mail', 1, 14, { max_cooldown: 25 }), item('magic_wand', 2, 0, { charges: 0 }),
      item('tango', 3, 0, { charges: 2 }), item('branches', 4, 0),
    ],
  },
];

const previewFrame = (page) => page.frame({ url: /editor=1/ });

async function lastPreviewMsg(page, count = 1) {
  const frame = previewFrame(page);
  await frame.waitForFunction((n) => window.__msgs && window.__msgs.length >= n, count, WAIT);
  return frame.evaluate(() => window.__msgs[window.__msgs.length - 1]);
}

async function msgLine(page, pattern) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('msg').textContent), pattern.source, WAIT);
  return page.evaluate(() => ({ text: document.getElementById('msg').textContent, cls: document.getElementById('msg').className }));
}

// The skills the preview draws for an ally, by their icons' ability keys.
function previewSkills(page, slot) {
  return previewFrame(page).evaluate((n) => {
    const who = document.querySelector(`.mate .who[data-slot="${n}"]`);
    if (!who) return null;
    return [...who.closest('.mate').querySelectorAll('.sk img')].map((i) => i.src.split('/').pop().replace('.png', ''));
  }, slot);
}

async function waitFor(read, check, what) {
  let last;
  const deadline = Date.now() + WAIT.timeout;
  while (Date.now() < deadline) {
    last = await read();
    if (check(last)) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} never came; last seen: ${JSON.stringify(last)}`);
}

// Adds a rule to a kind block and returns its card.
async function addRule(page, kind) {
  const block = page.locator(`.kind[data-kind="${kind}"]`);
  await block.locator('.addRule').click();
  return block.locator('.rule').last();
}

async function typeKey(card, which, text) {
  const input = card.locator('.pick input').nth(which);
  await input.fill(text);
  await input.press('Enter');
}


describe('the rules editor', () => {
  let server;
  let service;
  let browser;
  let dataDir;

  before(async () => {
    service = await startService();
    dataDir = h.tempDir('skryer-data-');
    server = await h.startServer(['--data', dataDir, '--account',
      JSON.stringify({ token: 'tok-1', admin: true, server: `http://127.0.0.1:${service.port}` })]);
    browser = await h.launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
    if (service) await service.stop();
  });

  it('applies the pure rules of the example and the form', async () => {
    const page = await openEditor(browser, server.port);
    const got = await page.evaluate(() => {
      const ally = (hero, level) => applyLevel(setHero({ slot: 1, mode: 'party', level, skills: [], items: {} }, hero));
      const levels = (a) => Object.fromEntries(a.skills.map((s) => [s.k, s.lvl]));
      const skill = (k, lvl, cd, nomana) => friendOf({ slot: 2, hero: 'axe', skills: [{ k, lvl, cd, nomana }], items: {} }).abilities[0];
      return {
        jugg14: levels(ally('juggernaut', 14)),
        jugg6: levels(ally('juggernaut', 6)),
        invoker30: levels(ally('invoker', 30)),
        // axe_berserkers_call's cooldowns by level, for the expectation below
        callCds: REF.a.axe_berserkers_call.cd,
        cd: [skill('axe_berserkers_call', 2, 10, false), skill('axe_berserkers_call', 2, 20, false),
          skill('axe_berserkers_call', 0, 5, false)],
        noMana: [skill('axe_culling_blade', 1, 30, true), skill('axe_culling_blade', 1, 0, true)],
        buys: exampleMsg({ allies: [{ slot: 3, hero: 'lion', mode: 'history', buys: ['blink', 'no_such_item', 'tango'] }] }),
        clean: clean({ v: 1, party: { skills: { rules: [{ name: '', then: 'hide', if: { from: null, names: [], tags: [] } },
          { name: 'x', then: 'show', if: { names: ['a'], hero: [] } }] } } }),
        typed: ['ITEM_Blink ', 'a-b', ' Tango', ''].map(typedKey),
        minutes: [0.5, 20.5, 60, 0].map(minuteLabel),
        texts: ['saved', 'json', 'no_such_key'].map(t),
      };
    });
    const jugg = (a, b, c, ult) => ({ juggernaut_blade_fury: a, juggernaut_healing_ward: b, juggernaut_blade_dance: c,
      juggernaut_swift_slash: 0, juggernaut_bladeform: 0, juggernaut_omni_slash: ult });
    assert.deepEqual(got.jugg14, jugg(4, 4, 3, 2));
    assert.deepEqual(got.jugg6, jugg(2, 2, 1, 1));
    assert.deepEqual(got.invoker30, { invoker_quas: 7, invoker_wex: 7, invoker_exort: 7, invoker_invoke: 1 });
    // Level 2 reads the second cooldown; level 0 takes the first; a longer wait than the list wins.
    const [c1, c2] = got.callCds;
    assert.deepEqual(got.cd.map((a) => a.max_cooldown), [Math.max(10, c2), Math.max(20, c2), Math.max(5, c1)]);
    assert.equal('can_cast' in got.noMana[0], false);
    assert.equal(got.noMana[1].can_cast, false);
    assert.deepEqual(got.buys.bySlot, { 3: [{ item: 1, t: 60 }, { item: 44, t: 180 }] });
    assert.deepEqual(got.clean.party.skills.rules, [{ then: 'hide' }, { name: 'x', then: 'show', if: { names: ['a'] } }]);
    assert.deepEqual(got.typed, ['blink', null, 'tango', null]);
    assert.deepEqual(got.minutes, ['0:30', '20:30', '60:00', '0:00']);
    assert.deepEqual(got.texts, ['Сохранено', 'JSON', 'no_such_key']);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  it('posts the default example to the preview frame', async () => {
    const page = await openEditor(browser, server.port);
    const m = await lastPreviewMsg(page);
    assert.equal(m.clock, 1230);
    assert.deepEqual(m.heroes, { 1: 'npc_dota_hero_juggernaut', 2: 'npc_dota_hero_axe', 3: 'npc_dota_hero_lion',
      4: 'npc_dota_hero_crystal_maiden' });
    const t = (i) => 60 + i * 60;
    assert.deepEqual(m.bySlot, {
      3: [180, 42, 43, 42, 102, 40, 188].map((item, i) => ({ item, t: t(i) })),
      4: [42, 42, 43, 43, 254].map((item, i) => ({ item, t: t(i) })),
    });
    assert.equal(JSON.stringify(m.friends), JSON.stringify(EXPECTED_FRIENDS));
    assert.equal(m.rules.v, 1);
    await waitFor(() => previewSkills(page, 1), (x) => x && x.length > 0, 'the preview drawn');
    await page.screenshot({ path: h.screenshotPath('editor.png') });
    await page.close();
  });
  it('redraws the preview after a rule edit and a minute move', async () => {
    const page = await openEditor(browser, server.port);
    await lastPreviewMsg(page);
    // Rules that show everything, so one rule decides.
    await page.click('#bJson');
    await page.locator('#jsonText').fill('{"v": 1}');
    await page.click('#jsonApply');
    const fury = 'juggernaut_blade_fury';
    await waitFor(() => previewSkills(page, 1), (s) => s && s.includes(fury), 'Blade Fury in the preview');
    const card = await addRule(page, 'party.skills');
    await typeKey(card, 1, fury);
    await waitFor(() => previewSkills(page, 1), (s) => s && !s.includes(fury), 'Blade Fury hidden');
    // Up to minute 10 only: at 20:30 it shows again, at 5:00 it hides.
    await card.locator('label', { hasText: 'до минуты' }).locator('input').fill('10');
    await waitFor(() => previewSkills(page, 1), (s) => s && s.includes(fury), 'Blade Fury back after minute 10');
    await page.locator('#minute').fill('5');
    assert.equal(await page.locator('#minuteLabel').textContent(), '5:00');
    await waitFor(() => previewSkills(page, 1), (s) => s && !s.includes(fury), 'Blade Fury hidden at 5:00');
    assert.equal((await lastPreviewMsg(page)).clock, 300);
    await page.close();
  });

  it('posts one message 60 ms after a burst of slider moves', async () => {
    const page = await openEditor(browser, server.port);
    await lastPreviewMsg(page);
    // The frame's load and the first drawing of the forms may each have pushed:
    // counted once no new message has come for half a second.
    const frame = previewFrame(page);
    let before = -1;
    for (const end = Date.now() + WAIT.timeout; ;) {
      const n = await frame.evaluate(() => window.__msgs.length);
      if (n === before) break;
      assert.ok(Date.now() < end, 'the preview messages never settled');
      before = n;
      await new Promise((r) => setTimeout(r, 500));
    }
    await page.evaluate(() => {
      const slider = document.getElementById('minute');
      for (const v of ['1', '2', '3', '60']) {
        slider.value = v;
        slider.dispatchEvent(new Event('input'));
      }
    });
    await frame.waitForFunction((n) => window.__msgs.length > n, before, WAIT);
    await page.waitForTimeout(400);
    const msgs = await frame.evaluate((n) => window.__msgs.slice(n), before);
    assert.deepEqual(msgs.map((m) => m.clock), [3600]);
    await page.close();
  });

  it('puts skills and items into one row with the box that says so', async () => {
    const page = await openEditor(browser, server.port);
    await lastPreviewMsg(page);
    // Everything shown but five items, rows of up to 12 cells, the rows not joined.
    await page.click('#bJson');
    await page.locator('#jsonText').fill('{"v": 1, "party": {"layout": {"rowMax": 12, "collapse": false}, "items": {"max": 5}}}');
    await page.click('#jsonApply');
    const kitRows = () => previewFrame(page).evaluate(() => {
      const who = document.querySelector('.mate .who[data-slot="1"]');
      return who && [...who.closest('.mate').querySelectorAll('.kit')]
        .map((row) => [row.querySelectorAll('.sk').length, row.querySelectorAll('.ic').length]);
    });
    // The example Juggernaut's six skills over five of his items.
    await waitFor(kitRows, (r) => JSON.stringify(r) === '[[6,0],[0,5]]', 'skills and items in two rows');
    const box = page.locator('#tab-party .layout').getByLabel('Способности и предметы — в одну строку, если помещаются');
    await box.check();
    await waitFor(kitRows, (r) => JSON.stringify(r) === '[[6,5]]', 'skills and items in one row');
    assert.equal(await page.evaluate(() => rules.party.layout.collapse), true);
    const labels = await page.evaluate(() => ['ru', 'en', 'zh'].map((code) => { lang = code; return t('collapse'); }));
    assert.deepEqual(labels.slice(1), ['Skills and items in one row when they fit', '放得下时技能和物品并为一行']);
    await page.close();
  });

  it('limits the rows to six', async () => {
    const page = await openEditor(browser, server.port);
    const layout = page.locator('#tab-party .layout');
    const add = layout.locator('.addRow');
    while (await add.isEnabled()) await add.click();
    assert.equal(await layout.locator('.row').count(), 6);
    await layout.locator('.row').last().locator('button', { hasText: '✕' }).click();
    assert.equal(await add.isEnabled(), true);
    assert.equal(await page.evaluate(() => dirty()), true);
    await page.close();
  });

  it('keeps the example in local storage and mends a broken one', async () => {
    const own = { slot: 1, hero: 'lion', mode: 'party', level: 3, skills: [{ k: 'lion_impale', lvl: 3, cd: 0, nomana: false }],
      items: {}, shard: false, bless: false, moon: false, buys: [] };
    const cases = [
      { name: 'a kept change', storage: undefined, heroes: ['juggernaut', 'axe', 'lion', 'crystal_maiden'] },
      { name: 'three allies', storage: JSON.stringify({ allies: [own, own, own] }),
        heroes: ['juggernaut', 'axe', 'lion', 'crystal_maiden'] },
      { name: 'not JSON', storage: '{allies', heroes: ['juggernaut', 'axe', 'lion', 'crystal_maiden'] },
      { name: 'malformed allies', storage: JSON.stringify({ allies: [own, 7, { slot: 3, hero: 'axe', items: {} }, Object.assign({}, own, { slot: 4, hero: 'axe' })] }),
        heroes: ['lion', 'axe', 'lion', 'axe'] },
    ];
    for (const c of cases) {
      const page = await openEditor(browser, server.port, { storage: c.storage });
      const m = await lastPreviewMsg(page);
      assert.deepEqual([1, 2, 3, 4].map((s) => m.heroes[s].replace('npc_dota_hero_', '')), c.heroes, c.name);
      if (c.name === 'malformed allies') {
        assert.deepEqual(m.friends.map((f) => f.slot), [1, 2, 4], c.name);
        assert.equal(m.bySlot[3].length, 7, c.name);
      }
      if (c.name === 'a kept change') {
        await page.click('#tabs button[data-tab="example"]');
        await page.locator('.ally[data-slot="1"] input.level').fill('6');
        const levels = (msg) => msg.friends[0].abilities.slice(0, 3).map((a) => a.level);
        await waitFor(() => lastPreviewMsg(page), (x) => levels(x).join() === '2,2,1', 'level 6 in the preview');
        await page.reload();
        await page.waitForFunction(() => document.querySelector('#tab-party .kind'), null, WAIT);
        const again = await lastPreviewMsg(page);
        assert.deepEqual(levels(again), [2, 2, 1], c.name);
        assert.equal(await page.locator('.ally[data-slot="1"] input.level').inputValue(), '6');
      }
      assert.deepEqual(page.pageErrors, [], c.name);
      await page.close();
    }
  });

  it('asks before the built-in rules, before publishing and before leaving unsaved edits', async () => {
    const page = await openEditor(browser, server.port);
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push({ type: d.type(), message: d.message() }); d.dismiss(); });
    await page.click('#bEmb');
    await waitFor(async () => dialogs.length, (n) => n === 1, 'the built-in rules prompt');
    await page.click('#bPublish');
    await waitFor(async () => dialogs.length, (n) => n === 2, 'the publish prompt');
    assert.deepEqual(dialogs, [
      { type: 'confirm', message: 'Заменить правила вшитыми? Несохранённые правки пропадут.' },
      { type: 'confirm', message: 'Выложить действующий (сохранённый) набор на сайт? Все игроки получат его при следующем запуске.' },
    ]);
    await addRule(page, 'party.items');
    await page.waitForFunction(() => /не сохранено/.test(document.getElementById('info').textContent), null, WAIT);
    // Publish while dirty refuses without asking.
    await page.click('#bPublish');
    assert.deepEqual((await msgLine(page, /Сначала/)), { text: 'Сначала сохраните', cls: 'err' });
    assert.equal(dialogs.length, 2);
    await page.leave();
    await waitFor(async () => dialogs.length, (n) => n === 3, 'the leave prompt');
    assert.equal(dialogs[2].type, 'beforeunload');
    await page.close();
  });

  it('saves with Ctrl+S, and an open overlay reloads the rules', async () => {
    const overlay = await h.openOverlay(browser, server.port);
    await overlay.waitForTimeout(500);
    const page = await openEditor(browser, server.port);
    const card = await addRule(page, 'party.cons');
    await card.locator('input.name').fill('наблюдатели');
    await typeKey(card, 1, 'ITEM_Ward_Observer ');
    const reload = overlay.waitForRequest((r) => r.url().endsWith('/data/display-rules.json'), WAIT);
    await page.keyboard.press('Control+s');
    const line = await msgLine(page, /Сохранено/);
    const m = line.text.match(/^Сохранено · rev (\d+)$/);
    assert.ok(m, line.text);
    await reload;
    const file = JSON.parse(fs.readFileSync(path.join(dataDir, 'display-rules.json'), 'utf8'));
    assert.equal(String(file.rev), m[1]);
    const saved = file.party.cons.rules.at(-1);
    assert.deepEqual(saved, { name: 'наблюдатели', then: 'hide', if: { names: ['ward_observer'] } });
    assert.equal(await page.locator('#bSave').isDisabled(), true);
    assert.match(await page.locator('#info').textContent(), new RegExp('rev ' + m[1]));
    assert.doesNotMatch(await page.locator('#info').textContent(), /не сохранено/);
    await overlay.close();
    await page.close();
  });

  it('copies a library key or name and places the tooltip inside the window', async () => {
    const page = await openEditor(browser, server.port, { viewport: { width: 900, height: 600 },
      permissions: ['clipboard-read', 'clipboard-write'] });
    await page.click('#tabs button[data-tab="library"]');
    const blink = page.locator('.cell[data-key="blink"]').first();
    await blink.click();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'blink');
    assert.deepEqual(await msgLine(page, /blink/), { text: 'Скопировано: blink', cls: 'ok' });
    assert.equal(await blink.evaluate((c) => c.classList.contains('copied')), true);
    await blink.click({ modifiers: ['Shift'] });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Blink Dagger');

    // The cell farthest right and the one lowest in view.
    const tipAt = async (pick) => {
      const box = await page.evaluate((which) => {
        const cells = [...document.querySelectorAll('#tab-library .cell')].map((c) => c.getBoundingClientRect())
          .filter((r) => r.bottom < innerHeight && r.top > 0);
        cells.sort((a, b) => (which === 'right' ? b.right - a.right : b.bottom - a.bottom));
        const r = cells[0];
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      }, pick);
      await page.mouse.move(box.x, box.y);
      await page.waitForFunction(() => getComputedStyle(document.getElementById('tip')).display === 'block');
      const tip = await page.evaluate(() => document.getElementById('tip').getBoundingClientRect().toJSON());
      return { box, tip };
    };
    const right = await tipAt('right');
    assert.ok(right.tip.right <= 900 - 8 && right.tip.right < right.box.x, JSON.stringify(right));
    assert.equal(right.tip.width, 300);
    const low = await tipAt('bottom');
    assert.ok(low.tip.bottom <= 600 - 8 + 1 && low.tip.top >= 8, JSON.stringify(low));
    // Power Treads: its parts, then each other list after the "or" line, and what it builds into.
    await page.locator('#tab-library input[type=search]').fill('treads');
    await page.locator('.cell[data-key="power_treads"]').first().hover();
    await page.waitForFunction(() => document.getElementById('tip').textContent.includes('power_treads'));
    const tip = await page.locator('#tip').innerText();
    const lines = tip.split('\n').map((l) => l.trim()).filter(Boolean);
    const from = lines.indexOf('Собирается из');
    assert.ok(from > 0, tip);
    assert.deepEqual(lines.filter((l) => l === '— или —').length, 2, tip);
    assert.ok(lines.indexOf('— или —') > from, tip);
    assert.equal(await page.locator('.cell.faded[data-key="power_treads"]').count(), 0);
    assert.ok(await page.locator('.cell.faded[data-key="blink"]').count() > 0);
    await page.mouse.move(5, 5);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('tip')).display), 'none');
    await page.close();
  });

  it('drops an ability icon the CDN does not have', async () => {
    const page = await openEditor(browser, server.port);
    const card = await addRule(page, 'party.skills');
    const names = card.locator('.pick input').nth(1);
    await names.fill('juggernaut_blade');
    const entry = (key) => card.locator('.pick li', { hasText: key });
    await waitFor(() => entry('Blade Dance').locator('img').count(), (n) => n === 0, 'the missing icon gone');
    assert.equal(await entry('Blade Fury').locator('img').count(), 1);
    await page.close();
  });

  it('fetches from and publishes to the site, showing its answers as text', async () => {
    const page = await openEditor(browser, server.port);
    page.on('dialog', (d) => d.accept());
    const trap = '<img src=x onerror="window.__hit=1">';
    const siteDoc = { v: 1, rev: 4000000000000, party: { skills: { rules: [{ name: trap, then: 'hide' }] } } };
    const cases = [
      { button: '#bFetch', answer: { status: 404, body: '' }, text: 'На сайте нет набора новее', cls: 'ok' },
      { button: '#bFetch', answer: { status: 200, body: 'not json' }, text: 'Не получилось: непонятный ответ сервера', cls: 'err' },
      { button: '#bFetch', answer: { status: 200, body: JSON.stringify({ v: 1, rev: 5 }) }, text: 'На сайте нет набора новее', cls: 'ok' },
      { button: '#bFetch', answer: { status: 200, body: JSON.stringify(siteDoc) }, text: 'Взято с сайта · rev 4000000000000', cls: 'ok' },
      { button: '#bPublish', method: 'POST', answer: { status: 200, body: '{}' }, text: 'Выложено на сайт · rev 4000000000000', cls: 'ok' },
      { button: '#bPublish', method: 'POST', answer: { status: 400, body: trap },
        text: 'Не получилось: сайт не принял правила: ' + trap, cls: 'err' },
      { button: '#bPublish', method: 'POST', answer: { status: 401, body: '' }, text: 'Не получилось: токен не принят: привяжите заново', cls: 'err' },
      { button: '#bPublish', method: 'POST', answer: { status: 403, body: '' },
        text: 'Не получилось: нет прав: выкладывать правила может только админ сайта', cls: 'err' },
    ];
    for (const c of cases) {
      await service.clear();
      await service.queue(Object.assign({ method: c.method || 'GET', path: '/api/display-rules' }, c.answer));
      await page.evaluate(() => { document.getElementById('msg').textContent = ''; });
      await page.click(c.button);
      assert.deepEqual(await msgLine(page, /./), { text: c.text, cls: c.cls }, JSON.stringify(c.answer));
      const reqs = await service.requests();
      assert.equal(reqs.length, 1);
      if (c.method === 'POST') {
        assert.equal(reqs[0].headers.authorization, 'Bearer tok-1');
        assert.equal(JSON.parse(reqs[0].body).rev, 4000000000000);
      }
    }
    // Nothing newer on the site keeps an unsaved edit.
    await addRule(page, 'party.items');
    const edited = await page.evaluate(() => cleanJson(rules));
    await service.queue({ method: 'GET', path: '/api/display-rules', status: 404, body: '' });
    await page.click('#bFetch');
    assert.deepEqual(await msgLine(page, /нет набора/), { text: 'На сайте нет набора новее', cls: 'ok' });
    assert.equal(await page.evaluate(() => cleanJson(rules)), edited);
    assert.equal(await page.evaluate(() => dirty()), true);
    // The fetched rule's name is in its field as text, and nothing of it ran.
    assert.equal(await page.locator('.kind[data-kind="party.skills"] input.name').first().inputValue(), trap);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    assert.equal(await page.locator('#msg img, #tab-party img[src="x"]').count(), 0);
    assert.match(await page.locator('#info').textContent(), /rev 4000000000000 \(с сайта\)/);
    await page.close();
  });

  it('refuses a bad document in the JSON box and keeps the form', async () => {
    const page = await openEditor(browser, server.port);
    const before = await page.evaluate(() => cleanJson(rules));
    await page.click('#bJson');
    assert.equal(JSON.parse(await page.locator('#jsonText').inputValue()).v, 1);
    const cases = [
      { text: '{"v": 1,', error: /JSON/ },
      { text: '{"v": 2, "party": {"layout": {"rowMax": 40}}}', error: /^v: ожидается 1; party\.layout\.rowMax: 1\.\.12$/ },
    ];
    for (const c of cases) {
      await page.locator('#jsonText').fill(c.text);
      await page.click('#jsonApply');
      assert.match(await page.locator('#jsonErr').textContent(), c.error);
      assert.equal(await page.locator('#jsonBox').isVisible(), true);
    }
    assert.equal(await page.evaluate(() => cleanJson(rules)), before);
    await page.locator('#jsonText').fill('{"v": 1, "consOrder": ["tango"]}');
    await page.click('#jsonApply');
    assert.equal(await page.locator('#jsonBox').isVisible(), false);
    assert.deepEqual(await page.locator('#tab-cons code').allTextContents(), ['tango']);
    await page.close();
  });
});

describe('the rules editor on a bad start', () => {
  let browser;
  before(async () => { browser = await h.launch(); });
  after(async () => { if (browser) await browser.close(); });

  it('leaves the forms empty for a document that fails its check', async () => {
    const dir = h.tempDir('skryer-bad-rules-');
    const file = path.join(dir, 'rules.json');
    fs.writeFileSync(file, JSON.stringify({ v: 2 }));
    const server = await h.startServer(['--rules', file]);
    try {
      const context = await browser.browser.newContext();
      const page = await context.newPage();
      await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
      await page.goto(`http://127.0.0.1:${server.port}/editor`);
      assert.deepEqual(await msgLine(page, /./), { text: 'Не получилось: v: ожидается 1', cls: 'err' });
      assert.equal(await page.locator('.kind').count(), 0);
      // Without the account: fetch and publish are off, and the info line says so.
      assert.equal(await page.locator('#bFetch').isDisabled(), true);
      assert.equal(await page.locator('#bPublish').isDisabled(), true);
      assert.match(await page.locator('#info').textContent(), /вход на сайт не выполнен/);
      await context.close();
    } finally {
      await server.stop();
    }
  });

  it('reports a failed load and an uncaught error to the program log', async () => {
    const server = await h.startServer();
    try {
      const context = await browser.browser.newContext();
      const page = await context.newPage();
      await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
      // The server's failure to hand out the document, in the browser's routing.
      await page.route('**/data/display-rules.json', (route) => route.fulfill({ status: 503, body: '' }));
      await page.goto(`http://127.0.0.1:${server.port}/editor`);
      assert.deepEqual(await msgLine(page, /./), { text: 'Не получилось: HTTP 503', cls: 'err' });
      await page.evaluate(() => setTimeout(() => { throw new Error('boom'); }, 0));
      const lines = await waitFor(async () => server.logText().split('\n').filter((l) => l.includes('page editor:')),
        (l) => l.length >= 2, 'two page lines in the log');
      assert.match(lines[0], /page editor: load: HTTP 503$/);
      assert.match(lines[1], /page editor: Uncaught Error: boom @ [^ ]*:\d+:\d+$/);
      await context.close();
    } finally {
      await server.stop();
    }
  });

  it('still edits with the reference tables missing', async () => {
    const dev = h.tempDir('skryer-dev-');
    fs.mkdirSync(path.join(dev, 'data'));
    for (const f of ['heroes.json', 'items-min.json', 'abilities-min.json', 'item-library.json']) {
      fs.writeFileSync(path.join(dev, 'data', f), 'not json');
    }
    // Signed in, but not as a site admin.
    const server = await h.startServer(['--dev', dev, '--account', JSON.stringify({ token: 'tok-2', admin: false })]);
    try {
      const page = await openEditor(browser, server.port);
      assert.match(await page.locator('#info').textContent(), /не админ сайта — выложить нельзя/);
      assert.equal(await page.locator('#bFetch').isDisabled(), false);
      assert.equal(await page.locator('#bPublish').isDisabled(), true);
      await page.click('#tabs button[data-tab="library"]');
      assert.equal(await page.locator('#tab-library').textContent(),
        'Библиотеки нет: соберите её — node tools/build-item-library.js');
      await page.click('#tabs button[data-tab="party"]');
      const card = await addRule(page, 'party.items');
      await typeKey(card, 1, 'blink');
      assert.deepEqual(await card.locator('.chip').allTextContents(), ['blink✕']);
      // The preview may first get the new rule still empty, then the typed name.
      const m = await waitFor(() => lastPreviewMsg(page), (x) => x.rules.party.items.rules.at(-1)?.if !== undefined,
        'the edit in the preview');
      assert.deepEqual(m.rules.party.items.rules.at(-1).if, { names: ['blink'] });
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    } finally {
      await server.stop();
    }
  });
});
