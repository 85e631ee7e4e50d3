// Debian's WebKitGTK for the page's tests: its MiniBrowser in automation mode on an Xvfb display of
// its own (it has no headless mode), driven over classic WebDriver (WebKitWebDriver, HTTP on
// 127.0.0.1), with the same methods as page_driver.js's Chromium pages. Classic WebDriver can
// neither add a script to each new document nor read the console, so the test server puts the
// frame recorder and a log recorder into each page it serves (StartServer's preloads); the
// devicePixelRatio is GTK's scale (GDK_SCALE), fixed for the browser's life; a touch would be a
// mouse event here, so there is no touch.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const {PageBase, KeyActions, ClickActions, Within, EndWithUs, RemoveWithUs, kRecorder,
       kLogRecorder} = require('./page_driver.js');

// Where Debian's libwebkit2gtk puts MiniBrowser (an architecture's lib folder, the API's version).
function FindMiniBrowser() {
  if (process.env.PRISMATICA_MINIBROWSER) return process.env.PRISMATICA_MINIBROWSER;
  for (const lib of ['/usr/lib', '/usr/libexec']) {
    if (!fs.existsSync(lib)) continue;
    for (const folder of [lib, ...fs.readdirSync(lib).map((name) => path.join(lib, name))]) {
      let names = [];
      try { names = fs.readdirSync(folder); } catch (error) { continue; }
      for (const name of names.filter((n) => /^webkit2?gtk-[0-9.]+$/.test(n)).sort().reverse()) {
        const binary = path.join(folder, name, 'MiniBrowser');
        if (fs.existsSync(binary)) return binary;
      }
    }
  }
  throw new Error('webkit: no MiniBrowser (scripts/setup installs webkit2gtk-driver, whose ' +
                  'libwebkit2gtk brings it)');
}

function Spawn(command, args, options, errors) {
  const stdio = ['ignore', 'ignore', 'pipe', ...(options.extra || [])];
  const child = EndWithUs(childProcess.spawn(command, args, {...options, stdio}));
  child.stderr.on('data', (data) => { errors.text += data; });
  child.exited = new Promise((resolve) => {
    child.on('error', (error) => { child.why = error.message; resolve(); });
    child.on('exit', (code, signal) => { child.why = `exited (${signal || code})`; resolve(); });
  });
  return child;
}

function FreePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

class WebKitBrowser {
  static async Launch({server, pixelRatio = 1} = {}) {
    if (!server) throw new Error('webkit: the driver needs the test server, to put its scripts into the page');
    const browser = new WebKitBrowser(server, pixelRatio);
    try {
      await browser.Start();
    } catch (error) {
      await browser.Close();
      throw error;
    }
    return browser;
  }

  constructor(server, pixelRatio) {
    this.engine = 'webkit';
    this.features = new Set();
    this.pixelRatio = pixelRatio;  // every page's; another needs another browser
    this.server = server;
    this.errors = {text: ''};
    this.children = [];
    this.session = null;
    this.gone = null;
  }

  async Start() {
    const miniBrowser = FindMiniBrowser();
    // An X server of its own, on the first free display (it says which on the descriptor).
    const xvfb = Spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '2560x1600x24', '-nolisten', 'tcp'],
                       {extra: ['pipe']}, this.errors);
    this.children.push(xvfb);
    const display = await Within(new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (data) => {
        text += data;
        if (text.includes('\n')) resolve(':' + text.trim());
      });
      xvfb.exited.then(() => reject(new Error('webkit: Xvfb ' + xvfb.why + '\n' + this.errors.text)));
    }), 60000, 'webkit: Xvfb\'s display');
    this.port = await FreePort();
    // Automation's sessions keep no website data; whatever else the browser writes goes to a
    // fresh folder of its own.
    this.profile = RemoveWithUs(fs.mkdtempSync(path.join(os.tmpdir(), 'prismatica-webkit-')));
    const env = {...process.env, DISPLAY: display, GDK_SCALE: String(this.pixelRatio),
                 GDK_BACKEND: 'x11', XDG_CACHE_HOME: path.join(this.profile, 'cache'),
                 XDG_CONFIG_HOME: path.join(this.profile, 'config'),
                 XDG_DATA_HOME: path.join(this.profile, 'data')};
    delete env.WAYLAND_DISPLAY;
    const driver = Spawn(process.env.PRISMATICA_WEBKIT_DRIVER || 'WebKitWebDriver',
                         ['--port=' + this.port], {env}, this.errors);
    this.children.push(driver);
    driver.exited.then(() => this.Gone('WebKitWebDriver ' + driver.why));
    // The driver answers once it listens; until then a connection is refused.
    const start = Date.now();
    for (;;) {
      try {
        await this.Request('GET', '/status');
        break;
      } catch (error) {
        if (this.gone !== null) throw this.gone;
        if (Date.now() - start > 60000) throw new Error('webkit: the driver never answered: ' + error.message);
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    const {sessionId} = await Within(this.Request('POST', '/session', {capabilities: {alwaysMatch: {
      'webkitgtk:browserOptions': {binary: miniBrowser, args: ['--automation']},
      timeouts: {script: 120000, pageLoad: 120000},
    }}}), 120000, 'webkit: a session of MiniBrowser');
    this.session = `/session/${sessionId}`;
    this.anchor = await this.Request('GET', this.session + '/window');
    this.server.preloads.splice(0, this.server.preloads.length, kLogRecorder, kRecorder);
  }

  Gone(why) {
    if (this.gone !== null) return;
    this.gone = new Error(`webkit: ${why}\n${this.errors.text.split('\n').slice(-5).join('\n')}`);
  }

  // One WebDriver command; its value, or its error thrown.
  Request(method, where, body = undefined) {
    if (this.gone !== null && this.session !== null) return Promise.reject(this.gone);
    const data = body === undefined ? '' : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const request = http.request({host: '127.0.0.1', port: this.port, method, path: where,
                                    headers: {'Content-Type': 'application/json; charset=utf-8',
                                              'Content-Length': Buffer.byteLength(data)}}, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => {
          let reply;
          try {
            reply = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
          } catch (error) {
            reject(new Error(`webkit: ${method} ${where}: HTTP ${response.statusCode}`));
            return;
          }
          const value = reply.value === undefined ? null : reply.value;
          if (response.statusCode !== 200 || (value && value.error)) {
            reject(new Error(`webkit: ${method} ${where}: ${value && value.error}: ${value && value.message}`));
          } else {
            resolve(value);
          }
        });
      });
      request.on('error', reject);
      request.end(data);
    });
  }

  // A new window whose viewport is width x height, at the browser's own devicePixelRatio.
  async NewPage(width, height, pixelRatio) {
    if (pixelRatio !== this.pixelRatio) {
      throw new Error(`webkit: this browser draws at a ratio of ${this.pixelRatio}, not ${pixelRatio}`);
    }
    const {handle} = await this.Request('POST', this.session + '/window/new', {type: 'window'});
    await this.Request('POST', this.session + '/window', {handle});
    const page = new WebKitPage(this, handle);
    await page.SetViewport(width, height, pixelRatio);
    return page;
  }

  async Close() {
    if (this.session !== null && this.gone === null) {
      await Promise.race([this.Request('DELETE', this.session).catch(() => {}),
                          new Promise((r) => setTimeout(r, 10000))]);
    }
    this.server.preloads.length = 0;
    for (const child of this.children.reverse()) {
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      child.kill('SIGTERM');
      await child.exited;
      clearTimeout(timer);
    }
    if (this.profile) fs.rmSync(this.profile, {recursive: true, force: true});
  }
}

class WebKitPage extends PageBase {
  constructor(browser, handle) {
    super();
    this.browser = browser;
    this.handle = handle;
    this.console = [];
  }

  Command(method, where, body) { return this.browser.Request(method, this.browser.session + where, body); }

  Send(method) {
    return Promise.reject(new Error(`${method}: WebKit has no DevTools protocol here; a case that ` +
                                    'uses it declares needs: [\'cdp\']'));
  }

  async Evaluate(expression) {
    const reply = JSON.parse(await this.Command('POST', '/execute/async', {args: [], script: `
      const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => ${expression}).then(
          (value) => done(JSON.stringify({value})),
          (error) => done(JSON.stringify({error: String(error && error.stack || error)})));`}));
    if ('error' in reply) throw new Error(expression + ': ' + reply.error);
    return reply.value;
  }

  // Classic WebDriver waits for the document's load; the cases wait for what they need anyway.
  Goto(url) { return this.Command('POST', '/url', {url}); }
  Back() { return this.Command('POST', '/back', {}); }
  // Into every document the server sends from now on (one page at a time).
  AddScript(source) { this.browser.server.preloads.push(source); }

  // The window's size less what MiniBrowser's own bars take, found on the first call, so that a
  // later one changes the viewport in one step. The window's new size reaches the page's layout
  // after the command's answer, on a busy machine long after: each step waits for it.
  async SetViewport(width, height) {
    this.viewport = [width, height];
    if (this.bars === undefined) {
      await this.Command('POST', '/window/rect', {width, height});
      await this.WaitFor(`window.outerWidth === ${width} && window.outerHeight === ${height}`);
      const [innerWidth, innerHeight] = await this.Evaluate('[window.innerWidth, window.innerHeight]');
      this.bars = [width - innerWidth, height - innerHeight];
    }
    await this.Command('POST', '/window/rect', {width: width + this.bars[0], height: height + this.bars[1]});
    try {
      await this.WaitFor(`window.innerWidth === ${width} && window.innerHeight === ${height}`);
    } catch (error) {
      const inner = await this.Evaluate('[window.innerWidth, window.innerHeight]');
      throw new Error(`webkit: the viewport is ${inner[0]} x ${inner[1]}, not ${width} x ${height}`);
    }
  }

  // Messages of the current document (classic WebDriver has no log: the server's log recorder).
  async Messages() {
    try {
      return [...this.console, ...await this.Evaluate('window.__log || []')];
    } catch (error) {
      return [...this.console, {type: 'log.driver', text: error.message}];
    }
  }

  Key(code, key) { return this.Actions(KeyActions(code, key)); }
  Click(x, y) { return this.Actions(ClickActions(x, y)); }

  async Actions(actions) {
    await this.Command('POST', '/actions', {actions});
    await this.Command('DELETE', '/actions');
  }

  Hide() { return this.Command('POST', '/window/minimize', {}); }
  // Setting the window's rectangle restores a minimised window.
  Show() { return this.SetViewport(...this.viewport); }

  async Close() {
    this.browser.server.preloads.splice(2);
    await this.Command('DELETE', '/window');
    await this.Command('POST', '/window', {handle: this.browser.anchor});
  }
}

module.exports = {WebKitBrowser};
