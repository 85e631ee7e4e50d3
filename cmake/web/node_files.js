// Included before a test program built for WebAssembly: under node, the program sees the
// environment node was started with, and the folders it reads (the working folder and the source
// folder of PRISMATICA_SOURCE_DIR) at their own paths in its file system.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (typeof process !== 'object') return;
  if (typeof ENV === 'object') for (const name in process.env) ENV[name] = process.env[name];
  const path = require('path');
  const folders = [process.cwd()];
  if (process.env.PRISMATICA_SOURCE_DIR) folders.push(path.resolve(process.env.PRISMATICA_SOURCE_DIR));
  const mounted = [];
  for (const folder of folders) {
    if (mounted.some((m) => folder === m || folder.startsWith(m + '/'))) continue;
    FS.mkdirTree(folder);
    FS.mount(NODEFS, { root: folder }, folder);
    mounted.push(folder);
  }
  FS.chdir(process.cwd());
});
