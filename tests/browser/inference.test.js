'use strict';
// Allies' heroes settled from deaths, end to end: packets POSTed to "/gsi",
// the purchases view read back, the overlay's ally square in Chromium.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');

const WAIT = { timeout: 60000 };
const LINA = 'npc_dota_hero_lina';
const AXE = 'npc_dota_hero_axe';

async function purchases(server) {
  const res = await h.request(server.port, 'GET', '/purchases');
  assert.equal(res.status, 200);
  return JSON.parse(res.body);
}

// The square of an ally row: its portrait's address, or its "?" and badges.
function square(page, slot) {
  return page.evaluate((s) => {
    const who = document.querySelector(`#buys .who[data-slot="${s}"]`);
    if (!who) return null;
    const pt = who.querySelector('.pt');
    return { portrait: pt ? pt.getAttribute('src') : null, unknown: Boolean(who.querySelector('.q')), conflict: Boolean(who.querySelector('.conf')) };
  }, slot);
}

async function waitForSquare(page, slot, check) {
  let last = null;
  const deadline = Date.now() + WAIT.timeout;
  while (Date.now() < deadline) {
    last = await square(page, slot);
    if (last && check(last)) return last;
    await page.waitForTimeout(50);
  }
  throw new Error(`square ${slot} never matched: ${JSON.stringify(last)}`);
}

describe('heroes settled from deaths', () => {
  let server;
  let browser;
  let page;
  before(async () => {
    server = await h.startServer([]);
    browser = await h.launch();
    page = await h.openOverlay(browser, server.port, '?view=full');
    await page.waitForFunction(() => connected, null, WAIT);
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });

  it('gives a slot the one allied hero that shows dead when it dies, and the portrait replaces the "?"', async () => {
    const allies = [LINA, AXE];
    // Slot 3 dies; the minimap shows Lina dead a moment later.
    await h.postGsi(server.port, h.packet({ clock: 300, allies, events: [h.kill(3, 300)] }));
    let view = await purchases(server);
    assert.deepEqual(view.heroes, { 0: 'npc_dota_hero_rubick' });
    assert.deepEqual(await waitForSquare(page, 3, (s) => s.unknown), { portrait: null, unknown: true, conflict: false });

    await h.postGsi(server.port, h.packet({ clock: 301.5, allies, dead: [LINA], events: [h.kill(3, 300)] }));
    view = await purchases(server);
    assert.deepEqual(view.heroes, { 0: 'npc_dota_hero_rubick', 3: LINA });
    assert.deepEqual(view.team, [{ slot: 3, heroName: LINA }, { slot: null, heroName: AXE }]);
    assert.deepEqual(view.conflicts, []);
    assert.deepEqual(await waitForSquare(page, 3, (s) => s.portrait), { portrait: '/heroicons/lina.png', unknown: false, conflict: false });
  });

  it('marks the slot a conflict when a later death of it finds no dead hero within 5 s', async () => {
    const allies = [LINA, AXE];
    for (const clock of [400, 403, 405.5]) {
      await h.postGsi(server.port, h.packet({ clock, allies, events: [h.kill(3, 300), h.kill(3, 400)] }));
    }
    const view = await purchases(server);
    assert.deepEqual(view.heroes, { 0: 'npc_dota_hero_rubick', 3: LINA });
    assert.deepEqual(view.conflicts, [3]);
    assert.deepEqual(await waitForSquare(page, 3, (s) => s.conflict), { portrait: '/heroicons/lina.png', unknown: false, conflict: true });
    assert.deepEqual(page.pageErrors, []);
  });
});
