'use strict';
// The settings page in headless Chromium against the program's own state and
// page-command dispatcher (the test server's --app mode): every control's
// command reaches the program, and every state the program pushes is run in
// the page.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');
const { SettingsApp } = require('./lib/settings_app');

const EN = { lang: 'en', online: { server: 'http://127.0.0.1:9/site/', token: '', name: '', admin: false } };

const textOf = (page, selector) => page.$eval(selector, (el) => el.textContent);
const shown = (page, selector) => page.$eval(selector, (el) => !el.closest('[hidden]') && el.offsetParent !== null);

// A slider moved to a value and let go, as the input and change events tell it.
function slide(page, id, value) {
  return page.$eval('#' + id, (el, v) => {
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

// The commands after the first `from`, without the size reports.
const commandsSince = (app, from) => app.commands().slice(from).filter((c) => c.cmd !== 'resize');

async function expectCommands(app, from, want, what) {
  await app.waitFor(() => commandsSince(app, from).length >= want.length, what);
  await new Promise((r) => setTimeout(r, 120));  // nothing more may follow
  await app.settled();
  assert.deepEqual(commandsSince(app, from), want, what);
}

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { if (browser) await browser.close(); });

describe('the window size', () => {
  it('is asked for only after the first state, then only when the height or the ratio changes', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser, { load: false });
      await page.waitForTimeout(400);
      assert.deepEqual(app.commands(), [], 'nothing is sent before the first state');
      await app.load();
      await app.waitFor(() => app.commands().some((c) => c.cmd === 'resize'), 'a resize');
      const card = await page.$eval('#card', (el) => el.getBoundingClientRect().height);
      const [resize] = app.commands();
      assert.deepEqual(resize, { cmd: 'resize', w: 388, h: Math.ceil(card + 68), dpr: 1 });
      // The program places the window by the work area's bottom-right corner and shows it.
      const top = 1040 + 36 - resize.h;
      assert.deepEqual(app.desktop().slice(-2), [`move_resize settings 1548,${top} 388x${resize.h}`,
        'present settings']);

      await app.set({});
      await page.waitForTimeout(200);
      assert.equal(app.commands().length, 1, 'an unchanged card asks for nothing');
      await app.set({ online: { admin: true } });
      await app.waitFor(() => app.commands().length === 2, 'a resize for the editor row');
      assert.ok(await shown(page, '#openEditor'));
      assert.ok(app.commands()[1].h > resize.h);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await app.stop();
    }
  });

  it('tells the page pixel ratio, which the program uses to place the window', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      await app.open(browser, { deviceScaleFactor: 2 });
      await app.waitFor(() => app.commands().some((c) => c.cmd === 'resize'), 'a resize');
      const [resize] = app.commands();
      assert.equal(resize.dpr, 2);
      assert.equal(resize.w, 388);
      // In physical pixels on the 1920×1040 work area: never more than 16·2 above its top.
      const left = 1920 - 2 * 388 + 32;
      const top0 = 1040 - 2 * resize.h + 72;
      const top = Math.max(top0, -32);
      const height = 2 * resize.h - (top - top0);
      assert.ok(app.desktop().includes(`move_resize settings ${left},${top} 776x${height}`),
        `${left},${top} 776x${height}: ` + app.desktop().join('; '));
    } finally {
      await app.stop();
    }
  });
});

describe('texts', () => {
  const cases = {
    en: {
      html: 'en', '[data-t="overlay"]': 'Overlay', '#stText': 'Waiting for Dota 2', '#updBtn': 'Check for updates',
      '#hkFoot': 'Click a shortcut to change it, Esc to cancel. The switch turns it on/off', '#signFoot a.site': 'website',
      '#langName': 'English', '[data-t="autostart"]': 'Start with the system', '#hkCount': '7',
      placeholder: 'Code from the site',
    },
    zh: {
      html: 'zh-CN', '[data-t="overlay"]': '浮层', '#stText': '等待 Dota 2 启动', '#updBtn': '检查更新',
      '#hkFoot': '点击快捷键可修改，Esc 取消。开关用于启用/停用', '#signFoot a.site': '网站', '#langName': '中文',
      '[data-t="autostart"]': '随系统启动', '#hkCount': '7', placeholder: '网站代码',
    },
    ru: {
      html: 'ru', '[data-t="overlay"]': 'Оверлей', '#stText': 'Ждём запуск Dota 2', '#updBtn': 'Проверить обновления',
      '#hkFoot': 'Клик по сочетанию — изменить, Esc — отмена. Переключатель — вкл/выкл', '#signFoot a.site': 'сайте',
      '#langName': 'Русский', '[data-t="autostart"]': 'Запускать вместе с системой', '#hkCount': '7', placeholder: 'Код с сайта',
    },
  };

  async function expectTexts(page, want, lang) {
    for (const [key, value] of Object.entries(want)) {
      let got;
      if (key === 'html') got = await page.evaluate(() => document.documentElement.lang);
      else if (key === 'placeholder') got = await page.$eval('#code', (el) => el.placeholder);
      else got = await textOf(page, key);
      assert.equal(got, value, `${lang} ${key}`);
    }
  }

  it('follow the settings language, and the language menu switches every text', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      await page.waitForFunction(() => connected);
      await expectTexts(page, cases.en, 'en');
      for (const lang of ['zh', 'ru']) {
        const from = app.commands().length;
        await page.click('#langBtn');
        assert.ok(await shown(page, `#langMenu button[data-lang="${lang}"]`));
        await page.click(`#langMenu button[data-lang="${lang}"]`);
        await expectCommands(app, from, [{ cmd: 'lang', lang }], `choose ${lang}`);
        assert.equal(app.settingsFile().lang, lang);
        assert.equal(app.lastState().lang, lang);
        await expectTexts(page, cases[lang], lang);
        assert.equal(await page.$eval(`#langMenu button[data-lang="${lang}"]`, (el) => el.classList.contains('on')), true);
      }
      // The current language in the menu sends nothing.
      const from = app.commands().length;
      await page.click('#langBtn');
      await page.click('#langMenu button[data-lang="ru"]');
      await page.waitForTimeout(200);
      assert.deepEqual(commandsSince(app, from), []);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await app.stop();
    }
  });

  it('show the stored hotkeys: the count, greyed rows and the quit shortcut in its tooltip', async () => {
    const settings = Object.assign({}, EN, {
      hotkeys: { show: 'Ctrl+Shift+H', size_up: '', size_down: 'Ctrl+Shift+−', off_up: 'Ctrl+Shift+↑', off_down: 'Ctrl+Shift+↓',
        interactive: 'Ctrl+Shift+F9', quit: 'Ctrl+Shift+Q', disabled: ['off_up'] },
    });
    const app = await SettingsApp.start({ settings });
    try {
      const page = await app.open(browser);
      assert.equal(await textOf(page, '#hkCount'), '6 of 7');
      await page.hover('#quit');
      assert.equal(await textOf(page, '#tip'), 'Quit Skryer · Ctrl+Shift+Q');
      await page.hover('#stackInfo');
      assert.match(await textOf(page, '#tip'), /^A soft chime 20 seconds/);
      // The info icon's tooltip starts 8 px left of the icon, and stays 8 px inside the card.
      const [icon, tip, inner] = await page.evaluate(() => {
        const c = card.getBoundingClientRect();
        const r = $('tip').getBoundingClientRect();
        return [$('stackInfo').getBoundingClientRect().left, [r.left, r.right],
          [c.left + card.clientLeft + 8, c.left + card.clientLeft + card.clientWidth - 8]];
      });
      const near = (a, b) => Math.abs(a - b) <= 1;
      assert.ok(tip[0] >= inner[0] - 1 && tip[1] <= inner[1] + 1, `${tip} inside ${inner}`);
      assert.ok(near(tip[0], icon - 8) || near(tip[1], inner[1]), `${tip} at ${icon}`);
      await page.mouse.move(0, 0);
      await page.click('#hkHead');
      const rows = await page.$$eval('.hk', (els) => els.map((el) => [el.dataset.name, el.querySelector('.chip').textContent,
        el.classList.contains('off')]));
      assert.deepEqual(rows, [['show', 'Ctrl+Shift+H', false], ['size_up', 'not set', false], ['size_down', 'Ctrl+Shift+−', false],
        ['off_up', 'Ctrl+Shift+↑', true], ['off_down', 'Ctrl+Shift+↓', false], ['interactive', 'Ctrl+Shift+F9', false],
        ['quit', 'Ctrl+Shift+Q', false]]);
      // A switched-off quit shortcut leaves the tooltip plain.
      await page.evaluate(() => applySettings({ hotkeys: { quit: 'Ctrl+Shift+Q', disabled: ['quit'] } }));
      await page.hover('#quit');
      assert.equal(await textOf(page, '#tip'), 'Quit Skryer');
    } finally {
      await app.stop();
    }
  });
});

describe('controls', () => {
  let app;
  let page;
  before(async () => {
    app = await SettingsApp.start({ settings: EN });
    page = await app.open(browser);
    await page.waitForFunction(() => connected);
  });
  after(async () => { if (app) await app.stop(); });

  const click = (selector) => () => page.click(selector);
  const rows = [
    ['the show switch', click('#showOverlay'), [{ cmd: 'show', on: false }]],
    ['the show switch again', click('#showOverlay'), [{ cmd: 'show', on: true }]],
    ['only in the game', click('#onlyGame'), [{ cmd: 'layout', only_in_game: false }]],
    ['the right side', click('#right'), [{ cmd: 'layout', side: 'right' }]],
    ['the left side', click('#left'), [{ cmd: 'layout', side: 'left' }]],
    ['the size slider', () => slide(page, 'size', 150), [{ cmd: 'layout', scale: 1.5 }]],
    ['the offset slider', () => slide(page, 'offset', 250), [{ cmd: 'layout', top: 250 }]],
    ['the radius slider', () => slide(page, 'radius', 120), [{ cmd: 'layout', peek_radius: 120 }]],
    ['the peek switch', click('#peek'), [{ cmd: 'layout', peek: false }]],
    ['the sound switch', click('#sound'), [{ cmd: 'layout', sound: false }]],
    ['the volume slider let go', () => slide(page, 'volume', 30), [{ cmd: 'layout', volume: 30 }, { cmd: 'chime' }]],
    ['the speaker', click('#listen'), [{ cmd: 'chime' }]],
    ['reset', click('#reset'), [{ cmd: 'layout', side: 'left', scale: 1, top: 185 }, { cmd: 'show', on: true }]],
    ['autostart', click('#autostart'), [{ cmd: 'auto', on: true }]],
    ['the hidden edit switch', () => page.$eval('#clicks', (el) => el.click()), [{ cmd: 'edit', on: true }]],
    ['get a code', click('#getCode'), [{ cmd: 'site' }]],
    ['the website link', click('#openSite'), [{ cmd: 'site' }]],
    ['the link in the hint', click('#signFoot a.site'), [{ cmd: 'site' }]],
    ['sign in', async () => { await page.fill('#code', ' ab12 '); await page.click('#signIn'); }, [{ cmd: 'pair', code: 'ab12' }]],
    ['connect', async () => { await app.set({ gaps: { accounts: 1 } }); await page.click('#link'); }, [{ cmd: 'link' }]],
    ['check for updates', click('#updBtn'), [{ cmd: 'update_check' }]],
    ['install the update', async () => {
      await app.set({ update: { checked: true, latest: '0.3.0', notes: 'Faster start' } });
      await page.click('#updBtn');
    }, [{ cmd: 'update_install' }]],
    ['open the logs', async () => { await page.click('#sendLog'); await page.click('#openLogs'); }, [{ cmd: 'logs_open' }]],
    ['send the report', async () => { await page.fill('#repText', '  it froze  '); await page.click('#repSend'); },
      [{ cmd: 'report_send', comment: '  it froze  ' }]],
    ['sign out', async () => {
      await app.set({ online: { token: 'tok', name: 'Gleb' } });
      await page.waitForSelector('#signOut', { state: 'visible' });
      await page.click('#signOut');
    }, [{ cmd: 'unlink' }]],
    ['the editor', async () => {
      await app.set({ online: { admin: true } });
      await page.click('#openEditor');
    }, [{ cmd: 'editor' }]],
    ['a hotkey switch', async () => { await page.click('#hkHead'); await page.click('.hk[data-name="show"] input'); },
      [{ cmd: 'hotkey_enabled', name: 'show', on: false }]],
    ['a recorded hotkey', async () => { await page.click('.hk[data-name="quit"] .chip'); await page.keyboard.press('Control+Alt+KeyK'); },
      [{ cmd: 'hotkey', name: 'quit', keys: 'Ctrl+Alt+K' }]],
    ['another language', async () => { await page.click('#langBtn'); await page.click('#langMenu button[data-lang="zh"]'); },
      [{ cmd: 'lang', lang: 'zh' }]],
    ['quit', click('#quit'), [{ cmd: 'quit' }]],
    ['Escape', () => page.keyboard.press('Escape'), [{ cmd: 'close' }]],
  ];

  it('each control sends its command, and the program carries it out', async () => {
    for (const [what, act, want] of rows) {
      const from = app.commands().length;
      await act();
      await expectCommands(app, from, want, what);
    }
    assert.deepEqual(page.pageErrors, []);
  });

  it('the programs it starts get the address or folder as their one argument', () => {
    assert.deepEqual(app.spawns(), [
      { program: 'xdg-open', args: ['http://127.0.0.1:9/site'] },
      { program: 'xdg-open', args: ['http://127.0.0.1:9/site'] },
      { program: 'xdg-open', args: ['http://127.0.0.1:9/site'] },
      { program: 'xdg-open', args: ['http://127.0.0.1:3939/editor'] },
    ]);
    assert.ok(app.events.some((e) => e.quit), 'the program was asked to quit');
    assert.equal(app.desktop().pop(), 'close settings');
    // The chime plays in the overlay after the volume has reached it.
    const overlay = app.scripts('overlay');
    const chime = overlay.indexOf('window.testChime && window.testChime()');
    assert.ok(chime > 0 && overlay.slice(0, chime).some((s) => s.includes('"volume":30.0')), overlay.join('\n'));
  });
});

describe('changes', () => {
  it('reach settings.json and the overlay at once', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      await slide(page, 'size', 150);
      await app.waitFor(() => app.settingsFile().scale === 1.5, 'scale 1.5 in settings.json');
      // settings.json is written before the overlay's push goes out.
      await app.waitFor(() => app.scripts('overlay').some((s) => s.includes('window.applyLayout({"side":"left","scale":1.5,')),
        'the overlay at scale 1.5');
      await page.click('#sound');
      await app.waitFor(() => app.settingsFile().sound === false, 'sound off in settings.json');
      await page.click('#langBtn');
      await page.click('#langMenu button[data-lang="ru"]');
      await app.waitFor(() => app.settingsFile().lang === 'ru', 'lang ru in settings.json');
      await app.waitFor(() => app.scripts('overlay').some((s) => s.startsWith("window.setLang && window.setLang('ru');")),
        'the overlay in Russian');
      const file = app.settingsFile();
      assert.equal(file.top, 185);
      assert.equal(file.online.server, 'http://127.0.0.1:9/site/');
      // The page shows what the program stored.
      assert.equal(await textOf(page, '#sizeVal'), '150%');
      assert.equal(await page.$eval('#sound', (el) => el.checked), false);
    } finally {
      await app.stop();
    }
  });

  it('from a moving slider go out at most every 50 ms, and states meanwhile leave the thumb alone', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      // When the page hands each batch to its sender, by the page's own clock.
      await page.evaluate(() => {
        const original = send;
        window.sent = [];
        window.send = (cmd, extra) => { window.sent.push([performance.now(), Object.assign({ cmd }, extra)]); return original(cmd, extra); };
      });
      // The thumb is measured and pressed until the page holds it: on a busy
      // machine the card may still move between the measure and the press.
      let thumbX, y;
      for (const end = Date.now() + 60000; ;) {
        const box = await page.$eval('#size', (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
        y = box[1] + box[3] / 2;
        thumbX = box[0] + 8 + (box[2] - 16) * (50 / 150);
        await page.mouse.move(thumbX, y);
        await page.mouse.down();
        if (await page.evaluate(() => dragging)) break;
        await page.mouse.up();
        assert.ok(Date.now() < end, 'the slider was never held');
        await page.waitForTimeout(100);
      }
      for (let i = 1; i <= 30; i++) {
        await page.mouse.move(thumbX + i * 3, y);
        await page.waitForTimeout(8);
      }
      // A state while the thumb is held does not move it.
      const held = await page.$eval('#size', (el) => el.value);
      await page.evaluate(() => applySettings({ scale: 0.5, top: 185 }));
      assert.equal(await page.$eval('#size', (el) => el.value), held);
      await page.mouse.up();
      // The last batch has gone out.
      await page.waitForFunction(() => !pending && !timer);
      const layouts = (await page.evaluate(() => window.sent)).filter(([, c]) => c.cmd === 'layout');
      assert.ok(layouts.length >= 2 && layouts.length < 30, `${layouts.length} batches for 30 moves`);
      for (let i = 1; i < layouts.length; i++) assert.ok(layouts[i][0] - layouts[i - 1][0] >= 49, JSON.stringify(layouts));
      assert.equal(layouts.at(-1)[1].scale, Number(held) / 100);
      // Let go and nothing pending: the next state moves it.
      await page.evaluate(() => applySettings({ scale: 0.5, top: 185 }));
      assert.equal(await page.$eval('#size', (el) => el.value), '50');
      assert.equal(await textOf(page, '#sizeVal'), '50%');
    } finally {
      await app.stop();
    }
  });
});

describe('the hotkey recorder', () => {
  it('names keys by their code, wants a modifier and refuses a taken combination', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      await page.click('#hkHead');
      const chip = '.hk[data-name="size_up"] .chip';
      await page.click(chip);
      assert.equal(await textOf(page, chip), 'Press…');
      const from = app.commands().length;
      await page.keyboard.press('Control+Shift+Minus');  // size_down holds Ctrl+Shift+−
      assert.equal(await textOf(page, '#hkFoot'), 'Already used: Smaller');
      assert.ok(await page.$eval('#hkFoot', (el) => el.classList.contains('warn')));
      await page.keyboard.press('KeyH');
      assert.equal(await textOf(page, '#hkFoot'), 'Use a combination with Ctrl, Shift or Alt');
      await page.keyboard.press('Shift');  // a bare modifier waits for the main key
      assert.equal(await textOf(page, chip), 'Press…');
      await page.keyboard.press('Escape');  // ends the recording, does not close the window
      assert.equal(await textOf(page, chip), 'Ctrl+Shift+=');
      await page.waitForTimeout(150);
      assert.deepEqual(commandsSince(app, from), []);

      const cases = [
        ['Control+Shift+BracketRight', 'Ctrl+Shift+]'],
        ['Control+Shift+Digit5', 'Ctrl+Shift+5'],
        ['Alt+Numpad3', 'Alt+Num3'],
        ['Control+ArrowLeft', 'Ctrl+←'],
        ['Control+Shift+Backquote', 'Ctrl+Shift+`'],
        ['Control+Alt+F11', 'Ctrl+Alt+F11'],
        ['Shift+Alt+KeyP', 'Shift+Alt+P'],
      ];
      for (const [keys, name] of cases) {
        const at = app.commands().length;
        await page.click(chip);
        await page.keyboard.press(keys);
        await expectCommands(app, at, [{ cmd: 'hotkey', name: 'size_up', keys: name }], keys);
        assert.equal(await textOf(page, '#hkFoot'), 'Click a shortcut to change it, Esc to cancel. The switch turns it on/off');
      }
      // A hotkey error from the program shows translated in the foot.
      await app.set({ hotkey_error: 'Сочетание занято другой программой' });
      assert.equal(await textOf(page, '#hkFoot'), 'The shortcut is used by another program');
      assert.equal(app.lastState().hotkey_error, 'Сочетание занято другой программой');
      await app.set({});
      assert.equal(app.lastState().hotkey_error, '', 'the error went to the page once');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await app.stop();
    }
  });
});

describe('the look', () => {
  it('follows the light and dark preference live', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser, { colorScheme: 'dark' });
      const colours = () => page.evaluate(() => {
        const css = (el, p) => getComputedStyle(el)[p];
        return { card: css($('card'), 'backgroundColor'), box: css(document.querySelector('.box'), 'backgroundColor'),
          text: css(document.body, 'color'), link: css($('openSite'), 'color'), muted: css($('verText'), 'color') };
      });
      assert.deepEqual(await colours(), { card: 'rgb(27, 27, 29)', box: 'rgb(36, 36, 39)', text: 'rgb(237, 237, 239)',
        link: 'rgb(92, 201, 138)', muted: 'rgb(154, 154, 160)' });
      await page.screenshot({ path: h.screenshotPath('settings-dark.png') });
      await page.emulateMedia({ colorScheme: 'light' });
      assert.deepEqual(await colours(), { card: 'rgb(244, 244, 242)', box: 'rgb(255, 255, 255)', text: 'rgb(30, 30, 32)',
        link: 'rgb(46, 133, 85)', muted: 'rgb(107, 107, 112)' });
      await page.screenshot({ path: h.screenshotPath('settings-light.png') });
    } finally {
      await app.stop();
    }
  });
});

describe('timers', () => {
  it('a pairing without an answer fails after 35 s', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser, { clock: true });
      // Held from here: the seconds a busy machine takes between the steps
      // below do not count toward the page's 35.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      await page.fill('#code', 'QX7Z9');
      await page.press('#code', 'Enter');
      await app.waitFor(() => app.commands().some((c) => c.cmd === 'pair'), 'the pair command');
      assert.ok(await page.$eval('#signin', (el) => el.classList.contains('pairing')));
      assert.equal(await page.$eval('#code', (el) => el.readOnly), true);
      await page.clock.runFor(34000);
      assert.ok(await page.$eval('#signin', (el) => el.classList.contains('pairing')));
      await page.clock.runFor(1100);
      assert.ok(await page.$eval('#signin', (el) => el.classList.contains('bad') && !el.classList.contains('pairing')));
      assert.equal(await textOf(page, '#signFoot'), 'Failed: no response from the site');
    } finally {
      await app.stop();
    }
  });

  it('the status follows the packets and turns to waiting 15 s after the last, on its 5 s refresh', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser, { clock: true });
      await page.waitForFunction(() => connected);
      assert.equal(await textOf(page, '#stText'), 'Waiting for Dota 2');
      assert.equal(await shown(page, '#link'), false);
      await h.postGsi(app.port, h.packet({ clock: 100 }));
      await page.waitForFunction(() => $('stText').textContent === 'Connected');
      assert.equal(await page.$eval('#dot', (el) => el.className), 'dot ok');
      await page.clock.runFor(10000);
      assert.equal(await textOf(page, '#stText'), 'Connected');
      await page.clock.runFor(10100);
      assert.equal(await textOf(page, '#stText'), 'Waiting for Dota 2');
      assert.equal(await page.$eval('#dot', (el) => el.className), 'dot wait');
      // What the game connection lacks shows as not connected, with the button that connects.
      await app.set({ gaps: { accounts: 0, cfg: true } });
      assert.equal(await textOf(page, '#stText'), 'Not connected');
      assert.equal(await shown(page, '#link'), true);
    } finally {
      await app.stop();
    }
  });
});

describe('program outcomes', () => {
  it('sign-in errors show in the sign-in foot, and a linked account swaps the card', async () => {
    const app = await SettingsApp.start({ settings: EN, records: ['7900000001.json', '7900000002.json', '7900000003.json.sent'] });
    try {
      const page = await app.open(browser);
      const cases = [
        ['код не найден или устарел', 'The code is invalid or expired — get a new one on the site'],
        ['аккаунт заблокирован: спам', 'This account is blocked: спам'],
        ['вход сброшен', 'Sign-in was reset — get a new code on the site'],
        ['сервер ответил 500', 'Failed: the site returned 500'],
        ['что-то новое', 'Failed: что-то новое'],
      ];
      // Every shake that starts is counted: on a busy machine the 0.4 s one
      // may be over before the page is asked.
      await page.evaluate(() => {
        window.shakes = 0;
        $('codeWrap').addEventListener('animationstart', (e) => { if (e.animationName === 'shake') window.shakes++; });
      });
      for (const [i, [error, want]] of cases.entries()) {
        await app.set({ online_error: error });
        await page.waitForFunction((n) => window.shakes === n, i + 1);
        const [foot, bad] = await page.evaluate(() => [signFoot.textContent, signin.classList.contains('bad')]);
        assert.deepEqual([foot, bad], [want, true], error);
      }
      await app.set({});
      assert.equal(app.lastState().online.error, '', 'each error went to the page once');
      // Typing again brings the hint back.
      await page.fill('#code', 'AB');
      assert.equal(await textOf(page, '#signFoot'), 'Get a code on the website to sign in and paste it here');
      assert.equal(await page.$eval('#signin', (el) => el.classList.contains('bad')), false);
      assert.equal(await shown(page, '#signIn'), false, 'no sign-in button under 4 characters');
      await page.fill('#code', 'AB12');
      assert.equal(await shown(page, '#signIn'), true);

      // The network foot: the translated network text and the records waiting.
      assert.equal(await textOf(page, '#netFoot'),
        'Matches not sent to the site yet: 2 — they will go out on their own once connected');
      await app.set({ network: 'нет связи с сайтом: похоже, нет интернета · прокси 10.0.0.5:3128 не отвечает — VPN или программа-прокси выключены?' });
      assert.equal(await textOf(page, '#netFoot'), 'No connection to the site: looks like there is no internet: the site ' +
        'address cannot be found · proxy 10.0.0.5:3128 does not respond — is the VPN or proxy app turned off? ' +
        'Matches not sent to the site yet: 2 — they will go out on their own once connected');

      await app.set({ online: { token: 'tok-secret-77', name: 'Gleb' } });
      await page.waitForSelector('#accRow', { state: 'visible' });
      assert.equal(await shown(page, '#signin'), false);
      assert.equal(await textOf(page, '#accRow .lbl'), 'Signed in: Gleb');
      assert.equal(await page.$eval('#code', (el) => el.value), '', 'the code field is cleared');
      await page.waitForFunction(() => getComputedStyle(card).opacity === '1');
      assert.equal(app.lastState().online.linked, true);
      assert.ok(!app.scripts().some((s) => s.includes('tok-secret-77')), 'the token never reaches the page');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await app.stop();
    }
  });

  it('the update and report rows show the jobs’ state', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      assert.equal(await textOf(page, '#verText'), '0.2.22');
      const updates = [
        [{ checking: true }, 'Checking…', true, false, ''],
        [{ checked: true }, 'Check for updates', false, false, 'You have the latest version'],
        [{ checked: true, latest: '0.3.0', notes: 'Faster start' }, 'Update to 0.3.0', false, true, 'Faster start'],
        [{ checked: true, latest: '0.3.0' }, 'Update to 0.3.0', false, true, 'A new version is available'],
        [{ installing: true, latest: '0.3.0' }, 'Installing…', true, false, 'Downloading and installing — the overlay will close and start again'],
        [{ error: 'установщик повреждён', latest: '0.3.0' }, 'Update to 0.3.0', false, true, 'Failed: the installer is corrupted'],
      ];
      for (const [update, button, disabled, cta, foot] of updates) {
        await app.set({ update });
        const got = await page.$eval('#updBtn', (el) => [el.textContent, el.disabled, el.classList.contains('cta')]);
        assert.deepEqual(got, [button, disabled, cta], JSON.stringify(update));
        assert.equal(await page.$eval('#updFoot', (el) => (el.hidden ? '' : el.textContent)), foot, JSON.stringify(update));
      }
      assert.equal(app.lastState().update.error, 'установщик повреждён');
      await app.set({});
      assert.equal(app.lastState().update.error, 'установщик повреждён', 'the update error is kept');
      await app.set({ update: {}, updated_from: '0.2.21' });
      assert.equal(await textOf(page, '#updFoot'), '✓ Updated: 0.2.21 → 0.2.22. All set');

      await page.click('#sendLog');
      assert.equal(await textOf(page, '#repFoot'), 'The developer gets the app log for the last 3 days: no passwords, chat or match data');
      await app.set({ report: { sending: true } });
      assert.deepEqual(await page.$eval('#repSend', (el) => [el.textContent, el.disabled]), ['Sending…', true]);
      await app.set({ report: { error: 'журнал пуст' } });
      assert.equal(await textOf(page, '#repFoot'), 'Failed: the log is empty');
      await page.fill('#repText', 'it froze');
      await app.set({ report: { sent: true } });
      assert.equal(await textOf(page, '#repFoot'), 'Log sent. Thank you!');
      assert.equal(await shown(page, '#repBox'), false);
      assert.equal(await page.$eval('#repText', (el) => el.value), '');
      await app.set({});
      assert.equal(app.lastState().report.sent, false, 'sent went to the page once');
    } finally {
      await app.stop();
    }
  });
});

describe('bad input and faults', () => {
  it('a state without rows, with nulls or of the wrong shape hides or keeps, and nothing throws', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      const from = app.commands().length;
      await slide(page, 'volume', 70);
      // The program has the volume, and its answer is in the page.
      await app.waitFor(() => commandsSince(app, from).some((c) => c.cmd === 'chime'), 'the chime');
      await page.evaluate(() => {
        applySettings(null);
        applySettings('x');
        applySettings({ volume: null, peek_radius: null, scale: 1.2, top: 200, hotkeys: 5, online: 'x', missing: null, lang: 'xx' });
      });
      assert.equal(await shown(page, '#verRow'), false, 'no update: no update row');
      assert.equal(await shown(page, '#repRow'), false, 'no report: no report row');
      assert.equal(await page.$eval('#volume', (el) => el.value), '70', 'a null volume keeps the slider');
      assert.equal(await textOf(page, '#sizeVal'), '120%');
      assert.equal(await textOf(page, '#hkCount'), '7');
      assert.equal(await textOf(page, '.hk[data-name="show"] .chip'), 'not set');
      assert.deepEqual(page.pageErrors, []);
      // The program's next state brings the rows back.
      await app.set({});
      assert.equal(await shown(page, '#verRow'), true);
    } finally {
      await app.stop();
    }
  });

  it('outside texts show as text, never as markup', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      const evil = (n) => `<img src=x onerror="window.pwned=${n}"><b>x</b>`;
      await app.set({
        online: { token: 'tok', name: evil(1) },
        update: { checked: true, latest: '0.3.0', notes: evil(2) },
        network: evil(3),
        hotkey_error: evil(4),
        report: { error: evil(5) },
      });
      await page.waitForSelector('#accRow', { state: 'visible' });
      await page.waitForTimeout(200);
      assert.equal(await page.$$eval('#card img, #card b', (els) => els.length), 0);
      assert.equal(await page.evaluate(() => window.pwned), undefined);
      assert.equal(await textOf(page, '#accName'), ': ' + evil(1));
      assert.equal(await textOf(page, '#updFoot'), evil(2));
      assert.equal(await textOf(page, '#netFoot'), evil(3));
      assert.equal(await textOf(page, '#hkFoot'), evil(4), 'an unknown error text shows unchanged');
      await app.set({ online_error: evil(6), online: { token: '' } });
      await page.waitForSelector('#signin', { state: 'visible' });
      assert.equal(await textOf(page, '#signFoot'), 'Failed: ' + evil(6));
      assert.equal(await page.$$eval('#card img', (els) => els.length), 0);
    } finally {
      await app.stop();
    }
  });

  it('a failed command changes nothing, and the next state shows the truth', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      const commandsRoute = (url) => url.pathname === '/settings';
      await page.route(commandsRoute, (route) => (route.request().method() === 'POST' ? route.abort() : route.continue()));
      await page.click('#sound');
      await page.click('#autostart');
      await page.waitForTimeout(200);
      assert.deepEqual(commandsSince(app, 0), []);
      await page.unroute(commandsRoute);
      await app.set({});
      assert.equal(await page.$eval('#sound', (el) => el.checked), true);
      assert.equal(await page.$eval('#autostart', (el) => el.checked), false);
      assert.equal(app.settingsFile().sound, undefined, 'settings.json untouched');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await app.stop();
    }
  });

  it('page errors go to the program log', async () => {
    const app = await SettingsApp.start({ settings: EN });
    try {
      const page = await app.open(browser);
      await page.evaluate(() => {
        setTimeout(() => renderNet(null));
        Promise.reject(new Error('late'));
      });
      const lines = () => app.server.logText().split('\n').filter((l) => l.includes('page settings:'));
      await app.waitFor(() => lines().length >= 2, 'two page error lines');
      assert.ok(lines().some((l) => / ERROR page settings: Uncaught TypeError: .* @ settings:\d+:\d+$/.test(l)), lines().join('\n'));
      assert.ok(lines().some((l) => / ERROR page settings: promise: Error: late$/.test(l)), lines().join('\n'));
    } finally {
      await app.stop();
    }
  });
});
