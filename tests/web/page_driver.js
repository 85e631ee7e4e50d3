// What the page's tests and its benchmarks share: a static server for the built page on 127.0.0.1,
// Debian's headless Chromium driven over the DevTools protocol on a pipe (Browser, below), and a
// script put into every document before the page's own that records each frame the page draws (the
// canvas read back after every putImageData) and the animation-frame callbacks and timers still
// pending. Firefox and WebKit have drivers of the same shape in firefox_driver.js and
// webkit_driver.js; LaunchBrowser starts any of the three.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.bmp': 'image/bmp', '.data': 'application/octet-stream',
};

// Serves pageDir at /; under /<name>/ the same files, except that texture.bmp is
// textures[name] (a Buffer), or missing when that is null; and that faults[name], {file, how},
// makes that file fail: 'missing' (404), 'cut' (the connection closed half-way through its body),
// 'octet' (sent as application/octet-stream), 'gone-after' (once it is sent, every request under
// /<name>/ but the page's document has its connection closed unanswered). Each source in the
// returned server's preloads is put into every HTML document it serves as the first script of its
// head (for a browser whose driver cannot add a script to each new document itself).
function StartServer(pageDir, textures = {}, faults = {}) {
  const preloads = [];
  const gone = new Set();
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    let texture, fault;
    const prefix = name.match(/^\/([^/]+)\//);
    if (prefix && (prefix[1] in textures || prefix[1] in faults)) {
      texture = textures[prefix[1]];
      fault = faults[prefix[1]];
      // A new load of the page (its document) finds the server there again: the server is shared
      // by the engines' runs in turn.
      if (name === prefix[0] || name === prefix[0] + 'index.html') gone.delete(prefix[1]);
      if (gone.has(prefix[1])) {
        request.socket.destroy();
        return;
      }
      name = name.slice(prefix[0].length - 1);
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(pageDir, path.normalize(name));
    let body = null;
    if (texture !== undefined && path.basename(file) === 'texture.bmp') {
      body = texture;
    } else if (file.startsWith(pageDir + path.sep) && fs.existsSync(file) && fs.statSync(file).isFile()) {
      body = fs.readFileSync(file);
      if (preloads.length > 0 && path.extname(file) === '.html') {
        const scripts = preloads.map((source) => `<script>${source}</script>`).join('');
        body = Buffer.from(body.toString('utf8').replace(/<head>/i, (head) => head + scripts), 'utf8');
      }
    }
    const faulty = fault !== undefined && path.basename(file) === fault.file;
    if (body === null || (faulty && fault.how === 'missing')) {
      response.writeHead(404, {'Content-Type': 'text/plain'});
      response.end('not found');
      return;
    }
    const type = faulty && fault.how === 'octet' ? 'application/octet-stream'
                                                 : kTypes[path.extname(file)] || 'application/octet-stream';
    // Never taken from a cache without asking (and with nothing to compare, asking fetches it
    // anew); not no-store, which keeps a page out of the back/forward cache.
    response.writeHead(200, {'Content-Type': type, 'Content-Length': body.length,
                             'Cache-Control': 'no-cache'});
    if (faulty && fault.how === 'cut') {
      response.write(body.subarray(0, body.length >> 1), () => response.socket.destroy());
      return;
    }
    response.end(body);
    if (faulty && fault.how === 'gone-after') gone.add(prefix[1]);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({port: server.address().port, preloads,
                                                          close: () => server.close()}));
  });
}

// Recorded in the page: __frames[i] is the SHA-256 (hex) of the canvas's RGBA bytes after the
// i-th putImageData, with its size and time; __pending() counts animation-frame callbacks and
// timers not yet run, and __pendingNames() names them.
const kRecorder = `(() => {
  const frames = [];
  const pending = new Set();
  // A digest begun just before the document went into the back/forward cache may never settle:
  // those frames keep their bytes, and are digested again when the document is shown again.
  const undigested = new Set();
  function Digest(frame, bytes) {
    crypto.subtle.digest('SHA-256', bytes).then((digest) => {
      frame.hash = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
      undigested.delete(frame);
      delete frame.bytes;
    }, () => {});
  }
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) for (const frame of undigested) Digest(frame, frame.bytes);
  });
  window.__frames = frames;
  window.__pending = () => pending.size;
  window.__pendingNames = () => Array.from(pending);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    const canvas = this.canvas;
    const time = performance.now();
    const bytes = this.getImageData(0, 0, canvas.width, canvas.height).data;
    const frame = {width: canvas.width, height: canvas.height, time: time, hash: null};
    frames.push(frame);
    undigested.add(frame);
    Object.defineProperty(frame, 'bytes', {value: bytes, configurable: true});  // not in the record
    Digest(frame, bytes);
  };
  function Track(request, cancel, wrap) {
    const original = window[request], originalCancel = window[cancel];
    window[request] = function (callback, ...rest) {
      const id = original.call(window, wrap ? function (...a) { pending.delete(request + id); return callback.apply(this, a); } : callback, ...rest);
      // WebKit's WebDriver runs each script it is given under a timer set through the page's
      // own setTimeout: the driver's, not the page's.
      if (!/evaluateJavaScriptFunction@/.test(new Error().stack)) pending.add(request + id);
      return id;
    };
    window[cancel] = function (id) { pending.delete(request + id); return originalCancel.call(window, id); };
  }
  Track('requestAnimationFrame', 'cancelAnimationFrame', true);
  Track('setTimeout', 'clearTimeout', true);
  Track('setInterval', 'clearInterval', false);
})();`;

// For a driver that has no log of its own: window.__log holds what the document wrote to the
// console and the errors nothing caught, as {type, text}.
const kLogRecorder = `(() => {
  const log = [];
  window.__log = log;
  const Text = (value) => value instanceof Error ? String(value) + (value.stack ? '\\n' + value.stack : '')
                                                 : String(value);
  for (const type of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[type];
    console[type] = function (...args) {
      log.push({type, text: args.map(Text).join(' ')});
      return original.apply(this, args);
    };
  }
  window.addEventListener('error', (event) => {
    log.push({type: 'exception', text: event.error !== undefined && event.error !== null
                                           ? Text(event.error) : String(event.message)});
  });
  window.addEventListener('unhandledrejection', (event) => {
    log.push({type: 'exception', text: 'unhandled rejection: ' + Text(event.reason)});
  });
})();`;

// The WebDriver key value of a physical key (keys by code): the main keyboard's digits are the
// digits themselves, the keypad's have values of their own; any other key by its key.
function WebDriverKey(code, key) {
  let match;
  if ((match = code.match(/^Digit([0-9])$/))) return match[1];
  if ((match = code.match(/^Numpad([0-9])$/))) return String.fromCharCode(0xE01A + Number(match[1]));
  return key;
}

// WebDriver's input actions (classic and BiDi alike): a key pressed and released, by code; a click
// of the main button at (x, y) CSS pixels of the viewport.
function KeyActions(code, key) {
  const value = WebDriverKey(code, key);
  return [{type: 'key', id: 'keyboard', actions: [{type: 'keyDown', value}, {type: 'keyUp', value}]}];
}
function ClickActions(x, y) {
  return [{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'},
           actions: [{type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport'},
                     {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]}];
}

// What promise gives, or an error naming what if it has not settled within ms (a browser that
// hangs at its start fails the run rather than leaving it waiting).
function Within(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Ends child with this process however it ends, short of SIGKILL (a headless Firefox or an Xvfb
// whose driver has gone keeps running otherwise; Chromium ends when its pipe closes), and removes
// the folders given to RemoveWithUs. SIGINT, SIGTERM and SIGHUP end the process through its exit,
// so that this runs then too.
const kEndWithUs = new Set();
const kRemoveWithUs = new Set();
process.on('exit', () => {
  for (const child of kEndWithUs) child.kill('SIGKILL');
  for (const folder of kRemoveWithUs) fs.rmSync(folder, {recursive: true, force: true});
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => process.exit(128 + require('os').constants.signals[signal]));
}
function EndWithUs(child) {
  kEndWithUs.add(child);
  child.on('exit', () => kEndWithUs.delete(child));
  return child;
}
function RemoveWithUs(folder) {
  kRemoveWithUs.add(folder);
  return folder;
}

// What every engine's page offers on top of its driver's Evaluate: waits, the recorder's frames.
class PageBase {
  // Polls predicate (an expression) until it holds; throws after timeoutMs, a bound generous
  // enough for a busy two-core machine.
  async WaitFor(predicate, timeoutMs = 60000) {
    const start = Date.now();
    for (;;) {
      // A document on its way in has no elements yet: false, not an error.
      if (await this.Evaluate(`(() => { try { return ${predicate}; } catch (e) { return false; } })()`)) return;
      if (Date.now() - start > timeoutMs) throw new Error('timed out waiting for ' + predicate);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  State() { return this.Evaluate('document.documentElement.dataset.state'); }
  FrameCount() { return this.Evaluate('window.__frames ? window.__frames.length : 0'); }
  // Every frame's record, once every hash is in.
  async Frames() {
    await this.WaitFor('window.__frames.every((f) => f.hash !== null)');
    return this.Evaluate('window.__frames');
  }

  // What the page wrote to the console and the errors it threw, as {type, text}: console.*
  // types, "exception", or "log.LEVEL" for the browser's own entries.
  async Messages() { return this.console; }
}

class Browser {
  // Debian's chromium, headless, software drawing, nothing from the network but the page.
  constructor() {
    this.engine = 'chromium';
    // What a case may need beyond the common methods: the DevTools protocol itself (Send), touch
    // and device-metrics emulation.
    this.features = new Set(['cdp', 'touch', 'emulation']);
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'prismatica-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--user-data-dir=' + this.profile, '--force-color-profile=srgb',
                  '--remote-debugging-pipe', 'about:blank'];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    this.errors = '';
    this.child = childProcess.spawn(process.env.PRISMATICA_CHROMIUM || 'chromium', args,
                                    {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
    this.child.stderr.on('data', (data) => { this.errors += data; });
    this.nextId = 1;
    this.replies = new Map();
    this.listeners = [];
    let buffered = '';
    this.child.stdio[4].on('data', (data) => {
      buffered += data.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        if (message.id !== undefined && this.replies.has(message.id)) {
          const {resolve, reject} = this.replies.get(message.id);
          this.replies.delete(message.id);
          if (message.error) reject(new Error(message.error.message));
          else resolve(message.result);
        } else {
          for (const listener of this.listeners) listener(message);
        }
      }
    });
    // A browser that cannot start or goes away fails every command in flight and every later
    // one, with the end of what it printed, rather than leaving the test waiting.
    this.gone = null;
    const Gone = (why) => {
      if (this.gone !== null) return;
      this.gone = new Error(`chromium: ${why}\n${this.errors.split('\n').slice(-5).join('\n')}`);
      for (const {reject} of this.replies.values()) reject(this.gone);
      this.replies.clear();
    };
    this.child.stdio[3].on('error', () => {});  // the exit says why
    this.exited = new Promise((resolve) => {
      this.child.on('error', (error) => { Gone(error.message); resolve(); });
      this.child.on('exit', (code, signal) => { Gone(`exited (${signal || code})`); resolve(); });
    });
  }

  Send(method, params = {}, sessionId = undefined) {
    if (this.gone !== null) return Promise.reject(this.gone);
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.replies.set(id, {resolve, reject}));
  }

  // A new tab at the given viewport and devicePixelRatio, recording from its first document
  // (unless record is false: a benchmark's page).
  async NewPage(width, height, pixelRatio, {record = true} = {}) {
    const {targetId} = await this.Send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.Send('Target.attachToTarget', {targetId, flatten: true});
    const page = new Page(this, targetId, sessionId);
    await page.Send('Page.enable');
    await page.Send('Runtime.enable');
    await page.Send('Log.enable');
    await page.SetViewport(width, height, pixelRatio);
    if (record) await page.AddScript(kRecorder);
    return page;
  }

  async Close() {
    try {
      await Promise.race([this.Send('Browser.close'), new Promise((r) => setTimeout(r, 2000))]);
    } catch (error) {
      // Gone already.
    }
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.profile, {recursive: true, force: true});
  }
}

class Page extends PageBase {
  constructor(browser, targetId, sessionId) {
    super();
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.console = [];
    browser.listeners.push((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === 'Runtime.consoleAPICalled') {
        this.console.push({type: message.params.type,
                           text: message.params.args.map((a) => a.value).join(' ')});
      } else if (message.method === 'Runtime.exceptionThrown') {
        const details = message.params.exceptionDetails;
        const where = details.url ? ` (${details.url}:${details.lineNumber + 1})` : '';
        this.console.push({type: 'exception',
                           text: (details.exception && details.exception.description) || details.text + where});
      } else if (message.method === 'Log.entryAdded') {
        const entry = message.params.entry;
        this.console.push({type: 'log.' + entry.level, text: entry.text + (entry.url ? ` (${entry.url})` : '')});
      }
    });
  }

  Send(method, params = {}) { return this.browser.Send(method, params, this.sessionId); }

  async Evaluate(expression) {
    const {result, exceptionDetails} = await this.Send(
        'Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true});
    if (exceptionDetails) throw new Error(expression + ': ' + JSON.stringify(exceptionDetails));
    return result.value;
  }

  Goto(url) { return this.Send('Page.navigate', {url}); }
  Back() { return this.Evaluate('history.back()'); }
  AddScript(source) { return this.Send('Page.addScriptToEvaluateOnNewDocument', {source}); }
  SetViewport(width, height, pixelRatio) {
    // A screen as large as the viewport: the page draws no more than the screen can show, and
    // headless Chromium's own screen is 800 x 600.
    return this.Send('Emulation.setDeviceMetricsOverride',
                     {width, height, deviceScaleFactor: pixelRatio, mobile: false,
                      screenWidth: width, screenHeight: height});
  }

  async Key(code, key, virtualKey) {
    for (const type of ['keyDown', 'keyUp']) {
      await this.Send('Input.dispatchKeyEvent', {type, code, key, windowsVirtualKeyCode: virtualKey});
    }
  }

  async Click(x, y) {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.Send('Input.dispatchMouseEvent', {type, x, y, button: 'left', clickCount: 1});
    }
  }

  // Minimised, and back.
  Hide() { return this.WindowState('minimized'); }
  Show() { return this.WindowState('normal'); }
  async WindowState(windowState) {
    const {windowId} = await this.browser.Send('Browser.getWindowForTarget', {targetId: this.targetId});
    await this.browser.Send('Browser.setWindowBounds', {windowId, bounds: {windowState}});
  }

  Close() { return this.browser.Send('Target.closeTarget', {targetId: this.targetId}); }

  // A phone's screen: a mobile viewport of width x height CSS pixels at pixelRatio, turned as its
  // shape says, taking touches (Chromium's mobile emulation).
  async EmulatePhone(width, height, pixelRatio) {
    const portrait = height > width;
    await this.Send('Emulation.setDeviceMetricsOverride', {
      width, height, deviceScaleFactor: pixelRatio, mobile: true,
      screenOrientation: {type: portrait ? 'portraitPrimary' : 'landscapePrimary', angle: portrait ? 0 : 90}});
    await this.Send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
  }

  // One finger's tap at (x, y) CSS pixels.
  async Tap(x, y) {
    await this.Send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y, id: 0}]});
    await this.Send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  }

  // Two fingers spread apart about (x, y), from distance apart to five times that, in steps.
  async Spread(x, y, distance) {
    const points = (d) => [{x: x - d / 2, y, id: 0}, {x: x + d / 2, y, id: 1}];
    await this.Send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: points(distance)});
    for (let step = 1; step <= 8; ++step) {
      await this.Send('Input.dispatchTouchEvent',
                      {type: 'touchMove', touchPoints: points(distance * (1 + step / 2))});
    }
    await this.Send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  }
}

// Starts the named engine's browser: chromium, firefox or webkit. options.server (StartServer's)
// is where a driver that cannot add scripts to each new document has the server put them.
function LaunchBrowser(engine, options = {}) {
  if (engine === 'chromium') return Promise.resolve(new Browser());
  if (engine === 'firefox') return require('./firefox_driver.js').FirefoxBrowser.Launch(options);
  if (engine === 'webkit') return require('./webkit_driver.js').WebKitBrowser.Launch(options);
  return Promise.reject(new Error('no driver for the engine ' + engine));
}

module.exports = {StartServer, Browser, LaunchBrowser, PageBase, KeyActions, ClickActions, Within,
                  EndWithUs, RemoveWithUs, kRecorder, kLogRecorder};
