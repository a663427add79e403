'use strict';
// Web sites the player visits while the program runs: a page of another
// origin that posts to the local server without CORS (no-cors), and a site
// whose name has been made to resolve to 127.0.0.1 (DNS rebinding), so that
// the browser counts the program's server as its own origin. Neither saves a
// packet nor runs a page command; the program's own pages still do.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const h = require('./lib/harness');
const { SettingsApp } = require('./lib/settings_app');

const SETTINGS = { lang: 'en', top: 100, online: { server: 'http://127.0.0.1:9/site/', token: '', name: '', admin: false } };

// A site of its own on another local port: one empty page.
function startForeignSite() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>another site</title><p>hello</p>');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port,
    close: () => new Promise((done) => server.close(done)),
  })));
}

// What the attacking page runs: 14 game packets to /gsi and page commands to
// /settings, as fetches that need no answer they could read.
async function postFromPage(page, base, token) {
  return page.evaluate(async ({ base, token }) => {
    const sent = [];
    const post = (path, body) => fetch(base + path, { method: 'POST', mode: 'no-cors', body: JSON.stringify(body),
      headers: { 'Content-Type': 'text/plain' } })
      .then((r) => sent.push(`${path} ${r.type}`), (e) => sent.push(`${path} ${e.name}`));
    const posts = [];
    for (let i = 0; i < 14; i++) {
      posts.push(post('/gsi', { provider: { name: 'Dota 2', appid: 570 }, map: { matchid: '7900000099', clock_time: i,
        game_state: 'DOTA_GAMERULES_STATE_GAME_IN_PROGRESS' }, auth: { token } }));
    }
    posts.push(post('/settings', { cmd: 'layout', top: 555 }));
    posts.push(post('/settings', { cmd: 'pair', code: '999999' }));
    await Promise.all(posts);
    return sent;
  }, { base, token });
}

describe('pages of other sites', () => {
  let app;
  let site;
  let browser;
  before(async () => {
    app = await SettingsApp.start({ settings: SETTINGS });
    site = await startForeignSite();
    // evil.example stands for a site whose name now resolves to this
    // machine. Chromium's own guard against public pages reaching private
    // addresses is off: other browsers, and older ones, have none.
    browser = await h.launchChromium(['--host-resolver-rules=MAP evil.example 127.0.0.1',
      '--disable-features=BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights,'
      + 'PrivateNetworkAccessRespectPreflightResults,LocalNetworkAccessChecks']);
  });
  after(async () => {
    if (browser) await browser.close();
    if (site) await site.close();
    if (app) await app.stop();
  });

  async function newPage() {
    const context = await browser.newContext();
    context.setDefaultTimeout(120000);
    const page = await context.newPage();
    page.close = () => context.close();
    return page;
  }

  async function packetsTaken() {
    const r = await h.request(app.port, 'GET', '/state');
    assert.equal(r.status, 200);
    return JSON.parse(r.body).packets;
  }

  it('save no packet and run no page command, with no-cors posts or under a rebound name', async () => {
    const page = await newPage();
    try {
      await page.goto(`http://127.0.0.1:${site.port}/`);
      const sent = await postFromPage(page, `http://127.0.0.1:${app.port}`, h.GSI_TOKEN);
      assert.equal(sent.length, 16);

      // The rebound name: the site's page came from the site itself while
      // its name still pointed there; now the name leads to this machine, so
      // the program's server is the page's own origin to the browser.
      const rebound = await newPage();
      try {
        const base = `http://evil.example:${app.port}`;
        await rebound.route(`${base}/`, (route) => route.fulfill({ status: 200, contentType: 'text/html',
          body: '<!doctype html><title>another site</title><p>hello</p>' }));
        await rebound.goto(`${base}/`);
        const answers = await rebound.evaluate(async () => {
          const r = await fetch('/settings', { method: 'POST', headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ cmd: 'layout', top: 555 }) });
          const state = await fetch('/state');
          const settingsPage = await fetch('/settings');
          return [r.status, state.status, await state.text(), settingsPage.status];
        });
        assert.deepEqual(answers, [403, 403, '', 403]);
        await postFromPage(rebound, base, h.GSI_TOKEN);
      } finally {
        await rebound.close();
      }
    } finally {
      await page.close();
    }

    // The program's own settings page, opened after them, is heard at once:
    // had any of the strangers' commands been queued, they would come first.
    const own = await app.open({ browser });
    await own.evaluate(() => fetch('/settings', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd: 'layout', top: 120 }) }));
    await app.waitFor(() => app.commands().some((c) => c.cmd === 'layout'), 'the page\'s own command');
    assert.deepEqual(app.commands().filter((c) => c.cmd === 'layout' || c.cmd === 'pair'), [{ cmd: 'layout', top: 120 }]);
    assert.equal(app.settingsFile().top, 120);
    assert.equal(await packetsTaken(), 0);
    const log = app.server.logText();
    assert.match(log, /WARN  local server: POST \/(gsi|settings) from a page of another site \(origin "http:\/\/127\.0\.0\.1:\d+"\) was refused/);
    assert.match(log, new RegExp(`WARN  local server: a request for host "evil\\.example:${app.port}" was refused`));
    assert.doesNotMatch(log, /site sign-in with code/);
  });
});
