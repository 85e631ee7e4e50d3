// The page's side of the program: the canvas at the screen's own pixels, the queue of key releases
// and clicks, the animation frames the form's loop waits for, the fetch of texture.bmp, and what the
// page says when the run has ended. The host (page_host.cpp) calls Module.page; the state of the
// run is on <html data-state>: loading, running, ended or failed.
'use strict';

(function () {
  const root = document.documentElement;
  const canvas = document.getElementById('screen');
  const message = document.getElementById('message');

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

  // Started at once, so that it comes in while the module compiles.
  const texture = fetch('texture.bmp').then(
      (response) => response.ok ? response.arrayBuffer().then((data) => new Uint8Array(data)) : null,
      () => null);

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
  function OnPointerUp() { events.push(0); }
  function OnContextMenu(event) { event.preventDefault(); }
  window.addEventListener('keyup', OnKeyUp);
  window.addEventListener('pointerup', OnPointerUp);
  window.addEventListener('contextmenu', OnContextMenu);

  // The next animation frame of a visible page; a hidden page waits to be shown first. One
  // callback of each kind, made once.
  let wake = null;
  function OnAnimationFrame() {
    if (document.visibilityState === 'hidden') {
      document.addEventListener('visibilitychange', OnShown, {once: true});
      return;
    }
    const resolve = wake;
    wake = null;
    resolve();
  }
  function OnShown() {
    if (document.visibilityState === 'hidden') {
      document.addEventListener('visibilitychange', OnShown, {once: true});
    } else {
      requestAnimationFrame(OnAnimationFrame);
    }
  }
  function NextFrame() {
    return new Promise((resolve) => {
      wake = resolve;
      OnShown();
    });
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

  let lastLine = '';

  window.Module = {
    page: {
      texture: texture,
      nextFrame: NextFrame,
      takeFrame: TakeFrame,
      // The address's parameters, decoded, one "name=value" a line.
      parameters: () => Array.from(new URLSearchParams(window.location.search),
                                   ([name, value]) => name + '=' + value).join('\n'),
      draw: Draw,
      ended(status) {
        window.removeEventListener('keyup', OnKeyUp);
        window.removeEventListener('pointerup', OnPointerUp);
        window.removeEventListener('contextmenu', OnContextMenu);
        events.length = 0;
        StopDrawing();
        root.dataset.state = status === 0 ? 'ended' : 'failed';
        Say(status === 0 ? 'The program has ended. Reload the page to start it again.' : lastLine);
      },
    },
    print: (line) => console.log(line),
    // The one line a failing run prints: logged, and shown when the run ends.
    printErr(line) {
      console.error(line);
      lastLine = line;
    },
    onAbort(what) {
      root.dataset.state = 'failed';
      Say('lesson01: aborted: ' + what);
    },
  };

  const program = document.createElement('script');
  program.src = 'lesson01.js';
  document.body.appendChild(program);
})();
