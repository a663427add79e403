// The settings page's texts and pure helpers, run from the page's own
// script without a browser: error translation, key names, window size.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = path.join(__dirname, '..', '..');
const html = fs.readFileSync(path.join(root, 'web/settings.html'), 'utf8');
const logic = html.match(/<script id="logic">([\s\S]*?)<\/script>/)[1];

function page() {
  const ctx = vm.createContext({});
  vm.runInContext(logic, ctx);
  return {
    ctx,
    run: (code) => vm.runInContext(code, ctx),
    // A value of the page's realm as one of ours.
    value: (code) => JSON.parse(vm.runInContext(`JSON.stringify(${code})`, ctx)),
    // tErr in each language, as the page would show it.
    tErr(text) {
      return ['ru', 'en', 'zh'].map((l) => vm.runInContext(`lang = ${JSON.stringify(l)}; tErr(${JSON.stringify(text)})`, ctx));
    },
  };
}

test('the text table has the 75 keys in their order, each in three languages', () => {
  const p = page();
  const keys = p.value('Object.keys(TEXTS)');
  assert.deepEqual(keys, ('link linkTip quit auth getCode codePh signIn overlay reset showOverlay onlyGame side left right ' +
    'size offsetTop peek peekRadius match clicks notify stack stackTip listen volume app openSite autostart language ' +
    'version signedIn signOut editor openEditor partyNote hotkeys hkShow hkSizeUp hkSizeDown hkOffUp hkOffDown hkClicks ' +
    'hkQuit hkEnable hkFoot notSet pressKeys needMods taken of hint noReply badCode failed installing checking updateTo ' +
    'checkUpdates installingFoot newVersion pending latest updated stOk stNo stWait problem sendLog repPh openLogs send ' +
    'cancel sending repWhat repSent').split(' '));
  for (const key of keys) {
    const row = p.value(`TEXTS[${JSON.stringify(key)}]`);
    assert.equal(row.length, 3, key);
    for (const text of row) assert.ok(typeof text === 'string' && text.length > 0, key);
  }
  assert.deepEqual(p.value('TEXTS.hint'), [
    'Получите код на <a class="site">сайте</a>, чтобы авторизоваться, и вставьте в это поле',
    'Get a code on the <a class="site">website</a> to sign in and paste it here',
    '在<a class="site">网站</a>上获取代码，粘贴到这里即可登录']);
  assert.deepEqual(p.value('TEXTS.updated'), ['✓ Обновлено: {from} → {to}. Всё готово', '✓ Updated: {from} → {to}. All set',
    '✓ 已更新：{from} → {to}。一切就绪']);
  assert.equal(p.run('lang = "en"; t("nothing-like-this")'), 'nothing-like-this');
  assert.equal(p.run('lang = "zh"; fill(t("pending"), {n: 2})'), '尚未发送到网站的比赛：2 场——连接恢复后会自动发送');
});

test('tErr translates the 22 known beginnings and leaves anything else unchanged', () => {
  const p = page();
  const cases = [
    ['нет связи с сайтом: сайт не отвечает', ['нет связи с сайтом: сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на обслуживании',
      'no connection to the site: the site does not respond: the internet connection, a firewall or the ISP blocks it, or the site is under maintenance',
      '无法连接网站：网站无响应：网络、防火墙或运营商阻止了连接，或网站正在维护']],
    ['нет связи с сервером', ['нет связи с сайтом', 'no connection to the site', '无法连接网站']],
    ['нет связи с сайтом', ['нет связи с сайтом', 'no connection to the site', '无法连接网站']],
    ['нет ответа от сайта', ['нет ответа от сайта', 'no response from the site', '网站无响应']],
    ['сервер ответил 503: busy', ['сайт ответил 503', 'the site returned 503', '网站返回 503']],
    ['сайт ответил 404', ['сайт ответил 404', 'the site returned 404', '网站返回 404']],
    ['непонятный ответ: {', ['непонятный ответ сайта', 'unexpected response from the site', '网站响应无法识别']],
    ['сайт не дал ссылку', ['сайт не дал ссылку на установщик', 'the site gave no installer link', '网站未提供安装程序链接']],
    ['не удалось скачать установщик: 404', ['не удалось скачать установщик', 'could not download the installer', '无法下载安装程序']],
    ['установщик повреждён (sha256)', ['установщик повреждён', 'the installer is corrupted', '安装程序已损坏']],
    ['не удалось запустить установщик', ['не удалось запустить установщик', 'could not start the installer', '无法启动安装程序']],
    ['введите код', ['введите код с сайта', 'enter the code from the site', '请输入网站代码']],
    ['в ответе нет токена', ['в ответе нет токена', 'no token in the response', '响应中没有令牌']],
    ['Это сочетание уже используется', ['Это сочетание уже используется', 'This shortcut is already used', '该快捷键已被使用']],
    ['Такое сочетание не поддерживается: Ctrl+Ё', ['Такое сочетание не поддерживается', 'This shortcut is not supported', '不支持该快捷键']],
    ['Занято: Рошан', ['Занято: Рошан или перезагрузка оверлея', 'Reserved: Roshan or overlay reload', '已占用：肉山或重新加载浮层']],
    ['Сочетание занято другой программой', ['Сочетание занято другой программой', 'The shortcut is used by another program', '该快捷键已被其他程序占用']],
    ['слишком много отчётов', ['слишком много отчётов за сутки — попробуйте завтра', 'too many reports today — try again tomorrow', '今天的报告太多——请明天再试']],
    ['журнал слишком большой', ['журнал слишком большой', 'the log is too large', '日志太大']],
    ['журнал пуст', ['журнал пуст', 'the log is empty', '日志为空']],
    ['токен не принят', ['вход не принят: войдите заново', 'sign-in not accepted: sign in again', '登录无效：请重新登录']],
    ['аккаунт заблокирован: спам', ['Аккаунт заблокирован: спам', 'This account is blocked: спам', '该账户已被封禁：спам']],
    ['аккаунт заблокирован', ['Аккаунт заблокирован', 'This account is blocked', '该账户已被封禁']],
    ['вход сброшен', ['Вход сброшен — получите новый код на сайте', 'Sign-in was reset — get a new code on the site', '登录已重置——请在网站上获取新代码']],
    // Unknown texts, also ones that only contain a known beginning later on.
    ['curl: No such file or directory', Array(3).fill('curl: No such file or directory')],
    ['ошибка: нет связи с сайтом', Array(3).fill('ошибка: нет связи с сайтом')],
    ['', ['', '', '']],
  ];
  assert.equal(p.run('ERRORS.length'), 22);
  for (const [text, want] of cases) assert.deepEqual(p.tErr(text), want, text);
});

test('the network text names the reason and the proxy that does not answer', () => {
  const p = page();
  const cases = [
    ['нет связи с сайтом: похоже, нет интернета: адрес сайта не находится · прокси 10.0.0.5:3128 не отвечает — VPN или программа-прокси выключены?', [
      'нет связи с сайтом: похоже, нет интернета: адрес сайта не находится · прокси 10.0.0.5:3128 не отвечает — VPN или программа-прокси выключены?',
      'no connection to the site: looks like there is no internet: the site address cannot be found · proxy 10.0.0.5:3128 does not respond — is the VPN or proxy app turned off?',
      '无法连接网站：似乎没有网络：找不到网站地址 · 代理 10.0.0.5:3128 无响应——VPN 或代理程序是否已关闭？']],
    ['нет связи с сайтом: не получилось защищённое соединение', [
      'нет связи с сайтом: не получилось защищённое соединение: проверьте дату и время на компьютере или антивирус, который проверяет HTTPS',
      'no connection to the site: could not make a secure connection: check the date and time on this PC or an antivirus that scans HTTPS',
      '无法连接网站：无法建立安全连接：请检查电脑的日期和时间，或检查 HTTPS 的杀毒软件']],
    // A reason the page does not know stays as it is, in every language.
    ['нет связи с сайтом: что-то новое · прокси a:1, b:2 не отвечает — VPN или программа-прокси выключены?', [
      'нет связи с сайтом: что-то новое · прокси a:1, b:2 не отвечает — VPN или программа-прокси выключены?',
      'no connection to the site: что-то новое · proxy a:1, b:2 does not respond — is the VPN or proxy app turned off?',
      '无法连接网站：что-то новое · 代理 a:1, b:2 无响应——VPN 或代理程序是否已关闭？']],
  ];
  for (const [text, want] of cases) assert.deepEqual(p.tErr(text), want, text);
});

test('key names come from the physical key, and a combination needs a modifier', () => {
  const p = page();
  const names = {
    Equal: '=', Minus: '\u2212', ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→', Space: 'Space', Tab: 'Tab',
    Enter: 'Enter', Backspace: 'Backspace', Delete: 'Delete', Insert: 'Insert', Home: 'Home', End: 'End', PageUp: 'PageUp',
    PageDown: 'PageDown', Comma: ',', Period: '.', Semicolon: ';', Quote: "'", BracketLeft: '[', BracketRight: ']',
    Backslash: '\\', Slash: '/', Backquote: '`', KeyA: 'A', KeyZ: 'Z', Digit0: '0', Digit9: '9', Numpad0: 'Num0',
    Numpad7: 'Num7', F1: 'F1', F12: 'F12', F24: 'F24', F25: null, NumpadAdd: null, IntlBackslash: null, KeyAB: null, '': null,
  };
  for (const [code, name] of Object.entries(names)) assert.equal(p.run(`keyName(${JSON.stringify(code)})`), name, code);

  const combos = [
    [{ key: 'Control', code: 'ControlLeft', ctrlKey: true }, { wait: true }],
    [{ key: 'Meta', code: 'MetaLeft', metaKey: true }, { wait: true }],
    [{ key: 'h', code: 'KeyH' }, { error: 'needMods' }],
    [{ key: 'h', code: 'KeyH', metaKey: true }, { error: 'needMods' }],
    [{ key: '+', code: 'NumpadAdd', ctrlKey: true }, { error: 'needMods' }],
    // The layout does not matter: a Cyrillic letter on the H key is H.
    [{ key: 'р', code: 'KeyH', altKey: true, shiftKey: true, ctrlKey: true, metaKey: true }, { keys: 'Ctrl+Shift+Alt+H' }],
    [{ key: '+', code: 'Equal', shiftKey: true, ctrlKey: true }, { keys: 'Ctrl+Shift+=' }],
    [{ key: 'F9', code: 'F9', ctrlKey: true }, { keys: 'Ctrl+F9' }],
  ];
  for (const [event, want] of combos) {
    assert.deepEqual(p.value(`comboOf(${JSON.stringify(event)})`), want, JSON.stringify(event));
  }
});

test('the window size is the card plus the body padding, rounded up; the card fits the screen', () => {
  const p = page();
  const cases = [
    [[340, 600], { w: 388, h: 668 }],
    [[340, 512.2], { w: 388, h: 581 }],
    [[339.5, 0], { w: 388, h: 68 }],
  ];
  for (const [[w, h], want] of cases) {
    assert.deepEqual(p.value(`windowSize(${w}, ${h})`), want);
  }
  assert.equal(p.run('cardHeightLimit(1080)'), 1064);
  assert.equal(p.run('cardHeightLimit(150)'), 200);
  assert.equal(p.run('cardHeightLimit(undefined)'), 200);
});
