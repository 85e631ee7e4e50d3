#!/usr/bin/env node
// Runs the WebAssembly build of a benchmark in Debian's headless Chromium, the page's own engine:
// BENCH_DIR (the web build's bench/ folder) served on 127.0.0.1, NAME.html opened in a new tab with
// the arguments given, and what the program printed written to stdout, its errors to stderr; exits
// with the program's status.
//
// Usage: bench/web/run_in_chromium.js BENCH_DIR NAME [ARGUMENT...]
'use strict';

const path = require('path');
const {StartServer, Browser} = require(path.join(__dirname, '..', '..', 'tests', 'web', 'page_driver.js'));

const [benchDir, name, ...programArguments] = process.argv.slice(2);
if (!benchDir || !name) {
  console.error('usage: run_in_chromium.js BENCH_DIR NAME [ARGUMENT...]');
  process.exit(64);
}

(async () => {
  const server = await StartServer(path.resolve(benchDir));
  const browser = new Browser();
  let status = 1;
  try {
    const page = await browser.NewPage(640, 480, 1);
    const query = programArguments.map((a) => 'arg=' + encodeURIComponent(a)).join('&');
    await page.Send('Page.navigate', {url: `http://127.0.0.1:${server.port}/${name}.html?${query}`});
    await page.WaitFor('["done", "failed"].includes(document.documentElement.dataset.state)', 600000);
    const output = await page.Evaluate('window.__output.join("\\n")');
    const errors = await page.Evaluate('window.__errors.join("\\n")');
    if (output) process.stdout.write(output + '\n');
    if (errors) process.stderr.write(errors + '\n');
    if (await page.State() === 'done') {
      status = Number(await page.Evaluate('document.documentElement.dataset.status'));
    }
  } finally {
    await browser.Close();
    server.close();
  }
  process.exitCode = status;
})().catch((error) => {
  console.error('run_in_chromium: ' + error.message);
  process.exitCode = 1;
});
