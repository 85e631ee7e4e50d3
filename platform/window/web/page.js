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

  function PixelSize(cssPixels) {
    return Math.max(1, Math.round(cssPixels * window.devicePixelRatio));
  }

  // The next animation frame of a visible page; a hidden page waits to be shown first.
  function NextFrame() {
    return new Promise((resolve) => {
      function Wait() {
        if (document.visibilityState === 'hidden') {
          document.addEventListener('visibilitychange', Wait, {once: true});
          return;
        }
        requestAnimationFrame(() => document.visibilityState === 'hidden' ? Wait() : resolve());
      }
      Wait();
    });
  }

  let context = null;
  let lastLine = '';

  window.Module = {
    page: {
      texture: texture,
      nextFrame: NextFrame,
      width: () => PixelSize(root.clientWidth),
      height: () => PixelSize(root.clientHeight),
      takeEvent: () => events.length > 0 ? events.shift() : -1,
      // The address's parameters, decoded, one "name=value" a line.
      parameters: () => Array.from(new URLSearchParams(window.location.search),
                                   ([name, value]) => name + '=' + value).join('\n'),
      draw(pixels, width, height) {
        if (canvas.width !== width || canvas.height !== height || context === null) {
          canvas.width = width;
          canvas.height = height;
          context = canvas.getContext('2d', {alpha: false});
        }
        context.putImageData(new ImageData(pixels, width, height), 0, 0);
        root.dataset.state = 'running';
      },
      ended(status) {
        window.removeEventListener('keyup', OnKeyUp);
        window.removeEventListener('pointerup', OnPointerUp);
        window.removeEventListener('contextmenu', OnContextMenu);
        events.length = 0;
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
