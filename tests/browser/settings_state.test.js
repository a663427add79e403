'use strict';
// The settings page's state against the program: a one-shot message waits
// until the window's page has loaded, and the network foot joins its
// sentences in each language.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');
const { SettingsApp } = require('./lib/settings_app');

const EN = { lang: 'en', online: { server: 'http://127.0.0.1:9/site/', token: '', name: '', admin: false } };

const textOf = (page, selector) => page.$eval(selector, (el) => el.textContent);

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { if (browser) await browser.close(); });

describe('a state pushed before the page has loaded', () => {
  it('waits for the page, and its one-shot message is shown once', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser, { load: false });
      // The window is there, its page still loading, when the sign-in check fails.
      app.control({ do: 'open' });
      app.control({ do: 'set', online_error: 'вход сброшен: получите новый код на сайте' });
      await page.waitForTimeout(300);
      assert.deepEqual(app.scripts(), [], 'nothing went to a page that does not listen yet');
      await app.load();
      assert.equal(app.scripts().length, 1);
      assert.equal(app.lastState().online.error, 'вход сброшен: получите новый код на сайте');
      assert.equal(await textOf(page, '#signFoot'), 'Sign-in was reset — get a new code on the site');
      await app.set({});
      assert.equal(app.lastState().online.error, '', 'told once');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await app.stop();
    }
  });
});

describe('the network foot', () => {
  it('joins its sentences without doubling an end mark, in every language', async () => {
    const app = await SettingsApp.start({ settings: EN, records: ['1700000000001-1.json', '1700000000002-2.json'] });
    try {
      const page = await app.open(browser);
      const proxy = 'нет связи с сайтом: похоже, нет интернета · прокси 10.0.0.5:3128 не отвечает — VPN или программа-прокси выключены?';
      const plain = 'нет связи с сайтом: похоже, нет интернета';
      const cases = [
        ['en', proxy, 'No connection to the site: looks like there is no internet: the site address cannot be found · ' +
          'proxy 10.0.0.5:3128 does not respond — is the VPN or proxy app turned off? ' +
          'Matches not sent to the site yet: 2 — they will go out on their own once connected'],
        ['en', plain, 'No connection to the site: looks like there is no internet: the site address cannot be found. ' +
          'Matches not sent to the site yet: 2 — they will go out on their own once connected'],
        ['ru', proxy, 'Нет связи с сайтом: похоже, нет интернета: адрес сайта не находится · прокси 10.0.0.5:3128 не ' +
          'отвечает — VPN или программа-прокси выключены? Не отправлено матчей на сайт: 2 — уйдут сами, когда появится связь'],
        ['ru', plain, 'Нет связи с сайтом: похоже, нет интернета: адрес сайта не находится. ' +
          'Не отправлено матчей на сайт: 2 — уйдут сами, когда появится связь'],
        ['zh', proxy, '无法连接网站：似乎没有网络：找不到网站地址 · 代理 10.0.0.5:3128 无响应——VPN 或代理程序是否已关闭？' +
          '尚未发送到网站的比赛：2 场——连接恢复后会自动发送'],
        ['zh', plain, '无法连接网站：似乎没有网络：找不到网站地址。尚未发送到网站的比赛：2 场——连接恢复后会自动发送'],
      ];
      for (const [lang, network, want] of cases) {
        if (app.lastState().lang !== lang) {
          await h.request(app.port, 'POST', '/settings', { cmd: 'lang', lang });
          await app.waitFor(() => app.lastState().lang === lang, `the language ${lang}`);
        }
        await app.set({ network });
        assert.equal(await textOf(page, '#netFoot'), want, `${lang}: ${network}`);
      }
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await app.stop();
    }
  });
});
