// Debian's Firefox ESR for the page's tests and benchmarks: headless, in a fresh profile, driven
// over WebDriver BiDi (its --remote-debugging-port) on a WebSocket of our own (websocket.js), with
// the same methods as page_driver.js's Chromium pages. The devicePixelRatio comes from the
// viewport's emulation; the console and uncaught errors from log.entryAdded.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {PageBase, KeyActions, ClickActions, Within, EndWithUs, RemoveWithUs, kRecorder} = require('./page_driver.js');
const {WebSocketClient} = require('./websocket.js');

// Nothing from the network but the page, and no first-run pages; the remote agent's own
// recommended settings (updates, telemetry and the like off) come on with it.
const kPreferences = {
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.page': 0,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'network.http.speculative-parallel-limit': 0,
};

class FirefoxBrowser {
  static async Launch() {
    const browser = new FirefoxBrowser();
    try {
      await browser.Start();
    } catch (error) {
      await browser.Close();
      throw error;
    }
    return browser;
  }

  constructor() {
    this.engine = 'firefox';
    this.features = new Set();
    this.profile = RemoveWithUs(fs.mkdtempSync(path.join(os.tmpdir(), 'prismatica-firefox-')));
    fs.writeFileSync(path.join(this.profile, 'user.js'), Object.entries(kPreferences)
        .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join(''));
    this.errors = '';
    this.nextId = 1;
    this.replies = new Map();
    this.listeners = [];
    this.gone = null;
    this.socket = null;
    this.child = EndWithUs(childProcess.spawn(
        process.env.PRISMATICA_FIREFOX || 'firefox-esr',
        ['--headless', '--no-remote', '--profile', this.profile, '--remote-debugging-port', '0',
         'about:blank'],
        // The headless screen, which the page draws no larger than (1366 x 768 by default).
        {stdio: ['ignore', 'ignore', 'pipe'],
         env: {...process.env, MOZ_HEADLESS_WIDTH: '2560', MOZ_HEADLESS_HEIGHT: '1600'}}));
    this.child.stderr.on('data', (data) => { this.errors += data; });
    this.exited = new Promise((resolve) => {
      this.child.on('error', (error) => { this.Gone(error.message); resolve(); });
      this.child.on('exit', (code, signal) => { this.Gone(`exited (${signal || code})`); resolve(); });
    });
  }

  // A browser that cannot start or goes away fails every command in flight and every later one.
  Gone(why) {
    if (this.gone !== null) return;
    this.gone = new Error(`firefox: ${why}\n${this.errors.split('\n').slice(-5).join('\n')}`);
    for (const {reject} of this.replies.values()) reject(this.gone);
    this.replies.clear();
  }

  // Waits for the line that gives the agent's address, then opens a session on it.
  async Start() {
    const address = await Within(new Promise((resolve, reject) => {
      const Look = () => {
        const match = this.errors.match(/WebDriver BiDi listening on (ws:\/\/[^\s]+)/);
        if (match) resolve(match[1]);
      };
      this.child.stderr.on('data', Look);
      this.exited.then(() => reject(this.gone));
    }), 60000, 'firefox: its WebDriver BiDi address');
    this.socket = await WebSocketClient.Connect(address + '/session');
    this.socket.onClose = () => this.Gone('the WebDriver BiDi connection closed');
    this.socket.onMessage = (text) => {
      const message = JSON.parse(text);
      if (message.id !== undefined && this.replies.has(message.id)) {
        const {resolve, reject} = this.replies.get(message.id);
        this.replies.delete(message.id);
        if (message.type === 'error') reject(new Error(`${message.error}: ${message.message}`));
        else resolve(message.result);
      } else if (message.type === 'event') {
        for (const listener of this.listeners) listener(message);
      }
    };
    await this.Send('session.new', {capabilities: {}});
    await this.Send('session.subscribe', {events: ['log.entryAdded']});
    const {contexts} = await this.Send('browsingContext.getTree', {maxDepth: 0});
    this.firstContext = contexts[0].context;
  }

  Send(method, params = {}) {
    if (this.gone !== null) return Promise.reject(this.gone);
    const id = this.nextId++;
    this.socket.Send(JSON.stringify({id, method, params}));
    return new Promise((resolve, reject) => this.replies.set(id, {resolve, reject}));
  }

  // A new tab at the given viewport and devicePixelRatio, recording from its first document
  // (unless record is false: a benchmark's page).
  async NewPage(width, height, pixelRatio, {record = true} = {}) {
    const {context} = await this.Send('browsingContext.create', {type: 'tab'});
    const page = new FirefoxPage(this, context);
    await page.SetViewport(width, height, pixelRatio);
    if (record) await page.AddScript(kRecorder);
    return page;
  }

  async Close() {
    if (this.socket !== null) {
      await Promise.race([this.Send('browser.close').catch(() => {}),
                          new Promise((r) => setTimeout(r, 5000))]);
      this.socket.Close();
    }
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 10000);
    if (this.gone === null) this.child.kill('SIGTERM');
    await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.profile, {recursive: true, force: true});
  }
}

class FirefoxPage extends PageBase {
  constructor(browser, context) {
    super();
    this.browser = browser;
    this.context = context;
    this.console = [];
    browser.listeners.push((message) => {
      if (message.method !== 'log.entryAdded' || message.params.source.context !== context) return;
      const entry = message.params;
      if (entry.type === 'console') {
        const text = entry.args ? entry.args.map((a) => 'value' in a ? String(a.value) : a.type).join(' ')
                                : entry.text;
        this.console.push({type: entry.method, text});
      } else if (entry.type === 'javascript') {
        this.console.push({type: 'exception', text: entry.text});
      } else {
        this.console.push({type: 'log.' + entry.level, text: entry.text});
      }
    });
  }

  Send(method) {
    return Promise.reject(new Error(`${method}: Firefox has no DevTools protocol here; a case that ` +
                                    'uses it declares needs: [\'cdp\']'));
  }

  // The value is carried as JSON, which is all the cases ask of it.
  async Evaluate(expression) {
    const reply = await this.browser.Send('script.evaluate', {
      expression: `(async () => JSON.stringify({value: await (${expression})}))()`,
      target: {context: this.context}, awaitPromise: true, resultOwnership: 'none'});
    if (reply.type === 'exception') {
      throw new Error(expression + ': ' + reply.exceptionDetails.text);
    }
    return JSON.parse(reply.result.value).value;
  }

  Goto(url) {
    return this.browser.Send('browsingContext.navigate', {context: this.context, url, wait: 'interactive'});
  }
  Back() {
    return this.browser.Send('browsingContext.traverseHistory', {context: this.context, delta: -1});
  }
  AddScript(source) {
    return this.browser.Send('script.addPreloadScript',
                             {functionDeclaration: `() => { ${source} }`, contexts: [this.context]});
  }
  SetViewport(width, height, pixelRatio) {
    return this.browser.Send('browsingContext.setViewport',
                             {context: this.context, viewport: {width, height}, devicePixelRatio: pixelRatio});
  }

  Key(code, key) { return this.Actions(KeyActions(code, key)); }
  Click(x, y) { return this.Actions(ClickActions(x, y)); }

  async Actions(actions) {
    await this.browser.Send('input.performActions', {context: this.context, actions});
    await this.browser.Send('input.releaseActions', {context: this.context});
  }

  Hide() { return this.WindowState('minimized'); }
  Show() { return this.WindowState('normal'); }
  async WindowState(state) {
    const {clientWindows} = await this.browser.Send('browser.getClientWindows');
    const {contexts} = await this.browser.Send('browsingContext.getTree', {root: this.context, maxDepth: 0});
    const clientWindow = contexts[0].clientWindow || clientWindows[0].clientWindow;
    await this.browser.Send('browser.setClientWindowState', {clientWindow, state});
  }

  Close() { return this.browser.Send('browsingContext.close', {context: this.context}); }
}

module.exports = {FirefoxBrowser};
