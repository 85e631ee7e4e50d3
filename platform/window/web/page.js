// The page's side of the program: the canvas at the screen's own pixels, the queue of key releases
// and clicks (from the keyboard, the pointer and the page's own keys), the animation frames the
// form's loop waits for, the fetches of the program's files, and what the page says when the run
// has ended or failed. The host (page_host.cpp) calls Module.page; the state of the
// run is on <html data-state>: loading, running, ended or failed.
'use strict';

(function () {
  const root = document.documentElement;
  const canvas = document.getElementById('screen');
  const message = document.getElementById('message');
  const lightKeys = document.getElementById('keys');

  function Say(line) {
    message.textContent = line;
    message.hidden = false;
  }

  // A module of one function that returns a v128: valid only where WebAssembly has SIMD.
  const simdProbe = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,
    0x03, 0x02, 0x01, 0x00, 0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0x0b,
  ]);
  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(simdProbe)) {
    root.dataset.state = 'failed';
    Say('This page needs a browser with WebAssembly SIMD.');
    return;
  }

  // A file of the program's that could not be had; its message names the file and why
  // ("lesson01.wasm: not found (HTTP 404)").
  class LoadError extends Error {
    constructor(message, status = 0) {
      super(message);
      this.status = status;  // the HTTP status where the server answered one
    }
  }

  function HttpReason(response) {
    const status = `HTTP ${response.status}`;
    return response.status === 404 || response.status === 410 ? `not found (${status})`
                                                               : `the server answered ${status}`;
  }
  // The response of a file beside the page, one that is there.
  function Fetch(file) {
    return fetch(file).then((response) => {
      if (!response.ok) throw new LoadError(`${file}: ${HttpReason(response)}`, response.status);
      return response;
    }, () => { throw new LoadError(`${file}: the server did not answer`); });
  }
  // A response's whole body, which a connection lost mid-way cuts off.
  function Body(file, response) {
    return response.arrayBuffer().catch(() => { throw new LoadError(`${file}: the transfer broke off`); });
  }

  // All started at once, so that they come in together. texture.bmp is the program's to read: its
  // bytes, null where the server has none (the program's set-up then finds no file, as natively),
  // or why it could not be had.
  const texture = Fetch('texture.bmp').then((response) => Body('texture.bmp', response))
      .then((data) => new Uint8Array(data), (error) => {
        if (error.status === 404 || error.status === 410) return null;
        return error instanceof LoadError ? error.message : String(error);
      });
  const packageData = Fetch('lesson01.data').then((response) => Body('lesson01.data', response));
  const wasm = Fetch('lesson01.wasm');
  wasm.catch(() => {});  // said when the loader asks for it

  // The virtual-key codes of the main keyboard's digits and the keypad's, by physical key, so the
  // layout does not matter; other keys have none here and do nothing.
  const virtualKeys = new Map();
  for (let digit = 0; digit <= 9; ++digit) {
    virtualKeys.set('Digit' + digit, 48 + digit);
    virtualKeys.set('Numpad' + digit, 96 + digit);
  }

  // What the host takes in its dispatch step: 0 for a click, else code | shift state << 16.
  const events = [];
  function OnKeyUp(event) {
    const code = virtualKeys.get(event.code);
    if (code === undefined) return;
    const shift = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
    events.push(code | (shift << 16));
  }
  // Anywhere but on the page's keys, a pointer's release is the click: a mouse button's, a pen's,
  // a tap's. A gesture of more than one finger (a spread, a pinch) is none.
  const pointersDown = new Set();
  let gesture = false;
  function OnPointerDown(event) {
    pointersDown.add(event.pointerId);
    if (pointersDown.size > 1) gesture = true;
  }
  function OnPointerUp(event) {
    pointersDown.delete(event.pointerId);
    if (!gesture && !lightKeys.contains(event.target)) events.push(0);
    if (pointersDown.size === 0) gesture = false;
  }
  // The browser took the pointer (it left the window, the system claimed the touch): no click.
  function OnPointerCancel(event) {
    pointersDown.delete(event.pointerId);
    if (pointersDown.size === 0) gesture = false;
  }
  function OnContextMenu(event) { event.preventDefault(); }
  // The page's keys, for a visitor without a keyboard: activating one (a tap, a click, Enter or
  // Space on it, a screen reader's action) is the release of its digit, never a click.
  function OnLightKey(event) { events.push(Number(event.currentTarget.dataset.code)); }
  const lightButtons = Array.from(lightKeys.querySelectorAll('button'));
  window.addEventListener('keyup', OnKeyUp);
  window.addEventListener('pointerdown', OnPointerDown);
  window.addEventListener('pointerup', OnPointerUp);
  window.addEventListener('pointercancel', OnPointerCancel);
  window.addEventListener('contextmenu', OnContextMenu);
  for (const button of lightButtons) button.addEventListener('click', OnLightKey);

  // Whether the run is over (ended or failed): then nothing more is taken in or drawn.
  let over = false;
  function StopInput() {
    over = true;
    window.removeEventListener('keyup', OnKeyUp);
    window.removeEventListener('pointerdown', OnPointerDown);
    window.removeEventListener('pointerup', OnPointerUp);
    window.removeEventListener('pointercancel', OnPointerCancel);
    window.removeEventListener('contextmenu', OnContextMenu);
    for (const button of lightButtons) button.removeEventListener('click', OnLightKey);
    lightKeys.hidden = true;
    events.length = 0;
  }

  // The next animation frame of a visible page; a hidden page waits to be shown first; after the
  // run has failed none comes, and the program's loop stays where it is. One callback of each
  // kind, made once.
  let wake = null;
  let frameRequest = 0;
  function OnAnimationFrame() {
    frameRequest = 0;
    if (document.visibilityState === 'hidden') {
      document.addEventListener('visibilitychange', OnShown, {once: true});
      return;
    }
    const resolve = wake;
    wake = null;
    resolve();
  }
  function OnShown() {
    if (over) return;
    if (document.visibilityState === 'hidden') {
      document.addEventListener('visibilitychange', OnShown, {once: true});
    } else {
      frameRequest = requestAnimationFrame(OnAnimationFrame);
    }
  }
  function NextFrame() {
    return new Promise((resolve) => {
      wake = resolve;
      OnShown();
    });
  }

  // The line of a failure that ends the run where the program itself says nothing: a file that
  // could not be had, an error the module does not catch. Shown, logged, and the run stops there;
  // the first such line stays.
  function Fail(line) {
    if (over) return;
    StopInput();
    if (frameRequest !== 0) cancelAnimationFrame(frameRequest);
    root.dataset.state = 'failed';
    Say(line);
    console.error(line);
  }
  function Failure(error) {
    if (error instanceof LoadError) return 'lesson01: ' + error.message;
    if (error instanceof Error) return `lesson01: ${error.name}: ${error.message}`;
    return 'lesson01: ' + String(error);
  }
  window.addEventListener('error', (event) => Fail(Failure(event.error ?? event.message)));
  window.addEventListener('unhandledrejection', (event) => Fail(Failure(event.reason)));

  // lesson01.wasm, compiled as it downloads where the server sends it as application/wasm (which
  // streaming compilation needs); of any other type, once it is all in.
  function Instantiate(response, imports) {
    const type = response.headers.get('Content-Type') || '';
    if (type.split(';')[0].trim() === 'application/wasm' &&
        typeof WebAssembly.instantiateStreaming === 'function') {
      return WebAssembly.instantiateStreaming(response, imports).catch((error) => {
        if (error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError) {
          throw new LoadError(`lesson01.wasm: ${error.name}: ${error.message}`);
        }
        throw new LoadError('lesson01.wasm: the transfer broke off');
      });
    }
    console.warn(`lesson01.wasm: served as "${type}", not application/wasm: compiled once all of it is in`);
    return Body('lesson01.wasm', response).then((bytes) => WebAssembly.instantiate(bytes, imports));
  }

  // The viewport at the screen's pixels, measured when it may have changed (a resize, a ratio
  // change, which the browser reports before the animation frame's callbacks), not each frame:
  // reading the layout in the frame's callback makes the browser bring it up to date there. The
  // screen can change without either (a window moved to another screen), and costs little to read.
  let viewportWidth = 1, viewportHeight = 1;
  function Measure() {
    const ratio = window.devicePixelRatio;
    viewportWidth = Math.max(1, Math.round(root.clientWidth * ratio));
    viewportHeight = Math.max(1, Math.round(root.clientHeight * ratio));
  }
  Measure();
  // What the host reads at each frame (PageFrame in page_host.cpp, 32-bit words from at): the
  // viewport and the screen at the screen's pixels, then up to most events.
  function TakeFrame(heap, at, most) {
    const ratio = window.devicePixelRatio;
    heap[at] = viewportWidth;
    heap[at + 1] = viewportHeight;
    heap[at + 2] = Math.round((window.screen.width || 0) * ratio);
    heap[at + 3] = Math.round((window.screen.height || 0) * ratio);
    const count = Math.min(events.length, most);
    for (let i = 0; i < count; ++i) heap[at + 5 + i] = events[i];
    heap[at + 4] = count;
    if (count === events.length) {
      events.length = 0;
    } else {
      events.splice(0, count);
    }
  }

  // The canvas shows the host's buffer, through one ImageData kept until the buffer moves (a new
  // size, or the module's memory grown, which detaches the views of the old one). Each pass puts
  // only the part that changed, nothing when nothing did; whatever may have lost or hidden what
  // the canvas showed makes the next put whole.
  let context = null;
  let image = null;
  let imageAt = 0;
  let putWhole = true;
  let drawing = false;  // from the first frame to the end of the run
  let runOver = false;
  function Draw(buffer, pixels, width, height, partX, partY, partWidth, partHeight) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      putWhole = true;
    }
    if (context === null) {
      context = canvas.getContext('2d', {alpha: false});
      putWhole = true;
    }
    if (image === null || image.data.buffer !== buffer || imageAt !== pixels ||
        image.width !== width || image.height !== height) {
      const bytes = new Uint8ClampedArray(buffer, pixels, width * height * 4);
      image = new ImageData(bytes, width, height);
      imageAt = pixels;
    }
    if (putWhole) {
      context.putImageData(image, 0, 0);
      putWhole = false;
    } else if (partWidth > 0 && partHeight > 0) {
      context.putImageData(image, 0, 0, partX, partY, partWidth, partHeight);
    }
    if (!drawing) {
      drawing = true;
      root.dataset.state = 'running';
    }
  }
  // During the run the next pass puts the canvas whole; after its end the last frame is put again
  // at once (the module's memory stays, and nothing grows it any more).
  function DrawWhole() {
    putWhole = true;
    if (runOver && context !== null && image !== null && image.data.length > 0) {
      context.putImageData(image, 0, 0);
      putWhole = false;
    }
  }
  // A change of devicePixelRatio (zoom, another screen) fires the query of the ratio before it.
  let ratioQuery = null;
  function WatchRatio() {
    if (ratioQuery !== null) ratioQuery.removeEventListener('change', OnRatio);
    ratioQuery = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    ratioQuery.addEventListener('change', OnRatio);
  }
  function OnRatio() {
    WatchRatio();
    Measure();
    DrawWhole();
  }
  function OnResize() {
    Measure();
    DrawWhole();
  }
  function OnVisibility() {
    if (document.visibilityState === 'visible') DrawWhole();
  }
  WatchRatio();
  window.addEventListener('resize', OnResize);
  window.addEventListener('pageshow', DrawWhole);
  document.addEventListener('visibilitychange', OnVisibility);
  // A lost 2-D context draws nothing; the restored one starts blank.
  canvas.addEventListener('contextrestored', DrawWhole);
  // At the end: the canvas keeps the last frame through all but a lost context.
  function StopDrawing() {
    runOver = true;
    ratioQuery.removeEventListener('change', OnRatio);
    window.removeEventListener('resize', OnResize);
    window.removeEventListener('pageshow', DrawWhole);
    document.removeEventListener('visibilitychange', OnVisibility);
  }

  // The last line the program printed on its standard error, from when its own code runs.
  let programRuns = false;
  let lastLine = '';

  window.Module = {
    page: {
      texture: texture,
      nextFrame: NextFrame,
      takeFrame: TakeFrame,
      // The address's parameters, decoded, each [name, value], in their order.
      parameters: Array.from(new URLSearchParams(window.location.search)),
      draw: Draw,
      ended(status) {
        if (over) return;
        StopInput();
        StopDrawing();
        root.dataset.state = status === 0 ? 'ended' : 'failed';
        Say(status === 0 ? 'The program has ended. Reload the page to start it again.'
                         : lastLine || `lesson01: ended with status ${status}`);
      },
    },
    print: (line) => console.log(line),
    // The one line a failing run prints: logged, and shown when the run ends. What the loader
    // prints before the program runs is a warning on the console and nothing more.
    printErr(line) {
      if (!programRuns) {
        console.warn(line);
        return;
      }
      console.error(line);
      lastLine = line;
    },
    onRuntimeInitialized() { programRuns = true; },
    onAbort(what) { Fail('lesson01: aborted: ' + what); },
    // The loader takes the files the page fetched.
    instantiateWasm(imports, receive) {
      wasm.then((response) => Instantiate(response, imports))
          .then((result) => receive(result.instance, result.module))
          .catch((error) => Fail(Failure(error)));
      return {};
    },
    getPreloadedPackage: () => packageBuffer,
  };

  // The loader reads lesson01.data as it starts, so it comes in first; lesson01.wasm compiles
  // meanwhile. A script element says only that it failed: a second look says why.
  let packageBuffer = null;
  packageData.then((buffer) => {
    packageBuffer = buffer;
    const program = document.createElement('script');
    program.src = 'lesson01.js';
    program.onerror = () => {
      fetch('lesson01.js', {method: 'HEAD'}).then(
          (response) => Fail(`lesson01: lesson01.js: ${response.ok ? 'could not be loaded' : HttpReason(response)}`),
          () => Fail('lesson01: lesson01.js: the server did not answer'));
    };
    document.body.appendChild(program);
  }).catch((error) => Fail(Failure(error)));
})();
