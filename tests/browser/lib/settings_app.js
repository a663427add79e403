'use strict';
// The settings page against the program's own state and dispatcher: the test
// server in its --app mode prints every page command it carries out and every
// script the program runs in its (fake) windows, one JSON line each. The
// settings window's scripts are run in the real page, so the page gets
// exactly the state the program builds.
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const WAIT_MS = 60000;

class SettingsApp {
  // settings: the settings.json to start with (an object); records: names of
  // match record files waiting for upload.
  static async start({ settings, records = [] } = {}) {
    const dir = h.tempDir('skryer-app-');
    if (settings) fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify(settings, null, 2));
    if (records.length) {
      fs.mkdirSync(path.join(dir, 'matches'));
      for (const name of records) fs.writeFileSync(path.join(dir, 'matches', name), '{}');
    }
    const server = await h.startServer(['--app', dir]);
    return new SettingsApp(server, dir);
  }

  constructor(server, dir) {
    this.server = server;
    this.port = server.port;
    this.dir = dir;
    this.events = [];
    this.carriedOut = 0;  // commands whose effects are all in events
    this.page = null;
    this.running = Promise.resolve();
    let buffer = '';
    server.child.stdout.on('data', (chunk) => {
      buffer += chunk;
      for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n')) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 1);
        if (!line.startsWith('{')) continue;
        this.onEvent(JSON.parse(line));
      }
    });
  }

  onEvent(event) {
    if (event.error) {
      this.scriptError = new Error('test server: ' + event.error);
      return;
    }
    if (event.done) {
      this.carriedOut++;
      return;
    }
    this.events.push(event);
    const c = event.command;
    if (c && c.cmd === 'resize' && this.page) {
      // As the program fits the window to the card.
      const page = this.page;
      this.running = this.running.then(() => page.setViewportSize({ width: Math.round(c.w), height: Math.round(c.h) }))
        .catch((e) => { this.scriptError = e; });
    }
    if (event.script === 'settings' && this.page) {
      const page = this.page;
      // In the order the program ran them, each after the last.
      this.running = this.running.then(() => page.evaluate(event.text)).catch((e) => { this.scriptError = e; });
    }
  }

  control(message) { this.server.child.stdin.write(JSON.stringify(message) + '\n'); }

  // Opens the page the way the settings window does; unless `load` is false,
  // then tells the program that it finished loading (its first state follows).
  async open(browser, { deviceScaleFactor = 1, colorScheme = 'light', clock = false, load = true } = {}) {
    // A 1920×1080 screen: the card's height limit comes from it.
    const context = await browser.browser.newContext({
      viewport: { width: 388, height: 600 }, screen: { width: 1920, height: 1080 }, deviceScaleFactor, colorScheme,
    });
    const page = await context.newPage();
    page.pageErrors = [];
    page.on('pageerror', (e) => page.pageErrors.push(e.message));
    // The font service and everything else outside stay unreachable.
    await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
    if (clock) await page.clock.install();
    await page.goto(`http://127.0.0.1:${this.port}/settings`);
    await page.waitForFunction(() => document.readyState === 'complete');
    this.page = page;
    page.close = () => context.close();
    if (load) await this.load();
    return page;
  }

  async load() {
    const before = this.scripts().length;
    this.control({ do: 'load' });
    await this.waitFor(() => this.scripts().length > before, 'the first state');
    await this.settled();
  }

  // Sets parts of the application state and waits until the page has the push.
  async set(state) {
    const before = this.scripts().length;
    this.control(Object.assign({ do: 'set' }, state));
    await this.waitFor(() => this.scripts().length > before, 'a state push');
    await this.settled();
  }

  async settled() {
    await this.running;
    if (this.scriptError) throw this.scriptError;
  }

  scripts(label = 'settings') { return this.events.filter((e) => e.script === label).map((e) => e.text); }
  // The commands the program has carried out, in order: whatever each one
  // brought about (pushes, window requests, started programs, settings.json)
  // is in by then.
  commands() { return this.events.filter((e) => e.command).slice(0, this.carriedOut).map((e) => e.command); }
  desktop() { return this.events.filter((e) => e.desktop).map((e) => e.desktop); }
  spawns() { return this.events.filter((e) => e.spawn).map((e) => e.spawn); }
  // The state of the last push, as the page received it.
  lastState() {
    const text = this.scripts().pop();
    return JSON.parse(text.slice('window.applySettings && window.applySettings('.length, -1));
  }
  settingsFile() { return JSON.parse(fs.readFileSync(path.join(this.dir, 'settings.json'), 'utf8')); }

  async waitFor(check, what = 'a condition', timeout = WAIT_MS) {
    const deadline = Date.now() + timeout;
    while (!check()) {
      if (Date.now() > deadline) {
        throw new Error(`timed out waiting for ${what}; commands: ${JSON.stringify(this.commands())}`);
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    await this.settled();
  }

  async stop() {
    if (this.page) await this.page.close();
    await this.server.stop();
  }
}

module.exports = { SettingsApp };
