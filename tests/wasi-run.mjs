// SPDX-FileCopyrightText: 2026 the greet authors
//
// SPDX-License-Identifier: MIT

// Runs a WebAssembly module built for wasm32-wasi with Node's WASI
// (preview1), as the tests' emulator runs a program of the target:
//
//   node wasi-run.mjs [-0 ARGV0] MODULE [ARG...]
//
// The module gets this process's descriptors 0, 1 and 2 as its standard
// streams, ARGV0 (MODULE if not given) and the ARGs as its arguments, no
// environment and no directory: it reaches no file but its three streams.
// This process exits with the module's status. The runner itself writes
// nothing, but for its own failure (status 125), so that what the tests see
// on the streams is the module's alone: Node's warning that WASI is
// experimental is dropped, for this process only.
//
// Node 18 and 20 both run it: the version option (which 20 requires and 18
// ignores) is given, and returnOnExit is set, since 18 would otherwise end
// the process from inside the module's exit.
import { readFile } from 'node:fs/promises';

function fail(message) {
  process.stderr.write(`wasi-run: ${message}\n`);
  process.exit(125);
}

const given = process.argv.slice(2);
let argv0 = null;
if (given[0] === '-0') {
  if (given.length < 2) fail('-0 needs the argument it sets');
  argv0 = given[1];
  given.splice(0, 2);
}
if (given.length < 1) fail('usage: node wasi-run.mjs [-0 ARGV0] MODULE [ARG...]');
const [module, ...args] = given;

// Node says once, on stderr, that WASI is experimental, as the module is
// loaded: with no listener for warnings left, nothing prints it.
process.removeAllListeners('warning');
const { WASI } = await import('node:wasi');

let bytes;
try {
  bytes = await readFile(module);
} catch (error) {
  fail(`cannot read ${module}: ${error.message}`);
}

const wasi = new WASI({
  version: 'preview1',
  args: [argv0 ?? module, ...args],
  env: {},
  preopens: {},
  stdin: 0,
  stdout: 1,
  stderr: 2,
  returnOnExit: true,
});
let instance;
try {
  const compiled = await WebAssembly.compile(bytes);
  instance = await WebAssembly.instantiate(compiled, { wasi_snapshot_preview1: wasi.wasiImport });
} catch (error) {
  fail(`cannot load ${module}: ${error.message}`);
}
// The module's _start ends by proc_exit with a non-zero status, or by
// returning for status 0.
process.exitCode = wasi.start(instance);
