// The WASI imports of the module. Its C library brings in stdio's file calls with the
// explanation's formatting, but nothing in a run calls them: each answers that it is not
// there. proc_exit, reached by abort(), ends the run as a failure.

const ENOSYS = 52;

export function wasiImports(module) {
  const imports = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    if (from !== 'wasi_snapshot_preview1') continue;
    imports[name] = name === 'proc_exit'
      ? (code) => { throw new Error(`the viewer's module ended with code ${code}`); }
      : () => ENOSYS;
  }
  return imports;
}
