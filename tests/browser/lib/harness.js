'use strict';
// The program's own server on a free port, headless Chromium from Debian, and
// the game's side of the conversation: GSI packets POSTed to "/gsi".
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { after } = require('node:test');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const SERVER_BIN = process.env.SKRYER_TEST_SERVER || path.join(ROOT, 'build', 'tests', 'skryer_test_server');
const CHROMIUM = process.env.SKRYER_CHROMIUM || '/usr/bin/chromium';
const ARTIFACTS = path.join(ROOT, 'test-artifacts');
// The token the program writes into the game's GSI configuration.
const GSI_TOKEN = readGsiToken();

function readGsiToken() {
  const header = fs.readFileSync(path.join(ROOT, 'src', 'http', 'routes.h'), 'utf8');
  const m = header.match(/kGsiToken\s*=\s*"([^"]+)"/);
  if (!m) throw new Error('kGsiToken not found in src/http/routes.h');
  return m[1];
}

// How long one Playwright step (a click, a load, a wait) may take on a busy machine.
const STEP_MS = 120000;

function tempDir(prefix) { return fs.mkdtempSync(path.join(os.tmpdir(), prefix)); }

// Extra server arguments for every test, e.g. "--dev /path/to/web" to try the
// source pages without rebuilding.
const EXTRA_ARGS = (process.env.SKRYER_TEST_SERVER_ARGS || '').split(/\s+/).filter(Boolean);

// Starts the server; resolves with {port, logs, stop, logText, child}.
function startServer(args = []) {
  const logs = tempDir('skryer-logs-');
  // The server ends when our end of its stdin closes, also when this process dies.
  const child = spawn(SERVER_BIN, ['--logs', logs, '--until-stdin-closes', ...EXTRA_ARGS, ...args],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('server did not start: ' + stderr)); }, 60000);
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(\d+)\n/);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        port: Number(m[1]),
        logs,
        child,
        logText: () => fs.readdirSync(logs).filter((f) => f.endsWith('.log'))
          .map((f) => fs.readFileSync(path.join(logs, f), 'utf8')).join(''),
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', () => done());
          child.kill('SIGTERM');
        }),
      });
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`server exited (${code}): ${stderr}`)); });
  });
}

function request(port, method, urlPath, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    const req = http.request({
      host: '127.0.0.1', port, method, path: urlPath,
      headers: data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {},
    }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    });
    req.on('error', reject);
    req.setTimeout(30000, () => req.destroy(new Error('request timed out')));
    if (data) req.write(data);
    req.end();
  });
}

async function postGsi(port, packet) {
  const res = await request(port, 'POST', '/gsi', Object.assign({}, packet, { auth: { token: GSI_TOKEN } }));
  if (res.status !== 200) throw new Error('/gsi answered ' + res.status);
}

// Chromium with a fresh temporary profile, started once per test file: every
// `launch()` of the file gets the same browser, closed once the file's tests
// are done (a start costs seconds on a busy machine). Every page gets a
// context of its own, so a faked clock or storage never leaks from one test
// into the next.
let shared = null;
function launch() {
  if (!shared) shared = startBrowser();
  const started = shared;
  // Outside the test runner (the measuring scripts) a close is a close.
  const close = process.env.NODE_TEST_CONTEXT ? async () => {} : async () => {
    if (shared === started) shared = null;
    await (await started).close();
  };
  return started.then((browser) => ({ browser, close }));
}
// Registered as the file loads (the test runner sets NODE_TEST_CONTEXT in each
// file's process), so it is the file's own last hook, not a suite's.
if (process.env.NODE_TEST_CONTEXT) {
  after(async () => {
    if (!shared) return;
    const started = shared;
    shared = null;
    await (await started).close();
  });
}

const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run'];

// Chromium with the suites' flags and any of its own. A start takes well under
// a second, several on a busy machine; now and then one never answers at all
// (seen on two busy cores), and a second start after a generous wait goes
// through. Our own pages play no part in a start.
const LAUNCH_MS = 90000;
async function launchChromium(extraArgs = []) {
  const options = { executablePath: CHROMIUM, headless: true, timeout: LAUNCH_MS, args: [...CHROMIUM_ARGS, ...extraArgs] };
  try {
    return await chromium.launch(options);
  } catch (e) {
    if (!/Timeout/.test(String(e))) throw e;
    console.log(`# chromium did not answer within ${LAUNCH_MS / 1000} s; starting it again`);
    return chromium.launch(options);
  }
}

async function startBrowser() {
  const browser = await launchChromium();
  // Playwright's own 30 s for an action or a load is short for two busy cores;
  // every context the suites open waits longer before it calls a step failed.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(STEP_MS);
    return context;
  };
  return browser;
}

// A page on the overlay with every outside request (the image CDN) refused,
// so the suite never leaves the machine. Closing the page closes its context.
// `options.context` adds context options (a screen size, say); with
// `options.clock` ({time, paused}) Playwright's clock is installed before the
// page loads, set to `time` (default now) and, when `paused`, standing still
// a second later until the test moves it.
async function openOverlay(handle, port, query = '', options = {}) {
  const context = await handle.browser.newContext({ viewport: { width: 1280, height: 1080 }, ...options.context });
  const page = await context.newPage();
  if (options.clock) {
    const time = options.clock.time || Date.now();
    await page.clock.install({ time });
    if (options.clock.paused) await page.clock.pauseAt(time + 1000);
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
  await page.goto(`http://127.0.0.1:${port}/${query}`);
  page.pageErrors = errors;
  page.close = () => context.close();
  return page;
}

function screenshotPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

// ---- the game's packets ----

const STEAM_ID = '76561198000000001';

function chat(type, playerid1, value, time) {
  const data = { type, value, playerid1, time };
  return { game_time: time, event_type: 'generic_event', data: JSON.stringify(data) };
}
const purchase = (slot, item, time) => chat('CHAT_MESSAGE_ITEM_PURCHASE', slot, item, time);
const kill = (slot, time) => chat('CHAT_MESSAGE_HERO_KILL', slot, 0, time);
const glyph = (slot, time) => chat('CHAT_MESSAGE_GLYPH_USED', slot, 0, time);

// Own hero Rubick in Radiant slot 0; `minimap` lists the allied heroes seen,
// `dead` those of them shown without vision.
function packet({ clock, matchid = '7900000001', state = 'DOTA_GAMERULES_STATE_GAME_IN_PROGRESS', events = [],
  allies = [], dead = [] }) {
  const minimap = {
    o0: { xpos: 0, ypos: 0, image: 'minimap_herocircle_self', team: 2, unitname: 'npc_dota_hero_rubick', visionrange: 1200 },
  };
  allies.forEach((name, i) => {
    minimap['o' + (i + 1)] = {
      xpos: 100 * i, ypos: 0, image: 'minimap_herocircle', team: 2, unitname: name,
      visionrange: dead.includes(name) ? 0 : 1200,
    };
  });
  return {
    provider: { name: 'Dota 2', appid: 570, version: 47, timestamp: 1765000000 },
    map: {
      name: 'start', matchid, game_time: clock + 90, clock_time: clock, daytime: true,
      nightstalker_night: false, game_state: state, paused: false, win_team: 'none',
      customgamename: '', ward_purchase_cooldown: 0,
    },
    player: {
      steamid: STEAM_ID, accountid: '39734273', name: 'me', activity: 'playing',
      kills: 1, deaths: 0, assists: 2, last_hits: 40, denies: 3, kill_streak: 0, commands_issued: 900,
      team_name: 'radiant', player_slot: 0, team_slot: 0, gold: 620, gold_reliable: 200,
      gold_unreliable: 420, gold_from_hero_kills: 300, gold_from_creep_kills: 1200, gpm: 410, xpm: 480,
    },
    hero: { id: 86, name: 'npc_dota_hero_rubick', level: 9, alive: true, respawn_seconds: 0 },
    items: { slot0: { name: 'item_arcane_boots' }, slot1: { name: 'empty' } },
    minimap,
    events,
  };
}

// The whole team's players, as a spectator's or a coach's client sends them.
function teamKeyedPacket({ clock, matchid = '7900000001' }) {
  const base = packet({ clock, matchid });
  const people = [
    { key: 'player0', slot: 0, steamid: STEAM_ID, name: 'me', hero: 'npc_dota_hero_rubick', level: 9, gold: 620, nw: 5400,
      items: { slot0: { name: 'item_arcane_boots' } } },
    { key: 'player1', slot: 1, steamid: '76561198000000002', name: 'Carry', hero: 'npc_dota_hero_juggernaut', level: 11,
      gold: 1400, nw: 9100, items: { slot0: { name: 'item_power_treads' }, slot1: { name: 'empty' }, slot2: { name: 'item_bfury' },
        neutral0: { name: 'item_trusty_shovel' } } },
    { key: 'player3', slot: 3, steamid: '76561198000000004', name: '<b>Sup</b>', hero: 'npc_dota_hero_lion', level: 7,
      gold: 150, nw: 3300, items: {} },
  ];
  const player = { team2: {} };
  const hero = { team2: {} };
  const items = { team2: {} };
  for (const p of people) {
    player.team2[p.key] = { steamid: p.steamid, name: p.name, player_slot: p.slot, team_name: 'radiant', gold: p.gold, net_worth: p.nw };
    hero.team2[p.key] = { name: p.hero, level: p.level, alive: true };
    items.team2[p.key] = p.items;
  }
  return Object.assign(base, { player, hero, items, minimap: {} });
}

module.exports = {
  ARTIFACTS, GSI_TOKEN, startServer, request, postGsi, launch, launchChromium, openOverlay, screenshotPath,
  purchase, kill, glyph, packet, teamKeyedPacket, tempDir,
};
