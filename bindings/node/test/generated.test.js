'use strict';

// The generated layers against the header they are made from and the export list;
// texts, callbacks and the library finder of the raw layer.

const assert = require('assert/strict');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { test } = require('node:test');
const koffi = require('koffi');

const { REPOSITORY } = require('./sim');
const PACKAGE = path.join(REPOSITORY, 'bindings', 'node');
const GENERATED = ['lib/native.js', 'lib/native.d.ts', 'lib/families.js', 'lib/families.d.ts'];

const api = require('../lib/native');
const cx = require('..');

function exportsList() {
  return fs.readFileSync(path.join(REPOSITORY, 'src', 'exports.txt'), 'utf8').split('\n')
    .filter((line) => line.trim() && !line.startsWith('#')).map((line) => line.split(/\s+/)[0]);
}

test('checked-in files are what the header generates', () => {
  const output = fs.mkdtempSync(path.join(os.tmpdir(), 'cxnode-'));
  try {
    fs.mkdirSync(path.join(output, 'lib'));
    execFileSync('/usr/bin/python3', [path.join(PACKAGE, 'generate.py'), '--output', output],
      { env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' } });
    for (const name of GENERATED) {
      assert.ok(fs.readFileSync(path.join(output, name), 'utf8') === fs.readFileSync(path.join(PACKAGE, name), 'utf8'),
        `bindings/node/${name} is out of date: run bindings/node/generate.py`);
    }
  } finally {
    fs.rmSync(output, { recursive: true, force: true });
  }
});

test('every export is in the raw layer, and only those', () => {
  const listed = exportsList();
  assert.equal(listed.length, 266);
  assert.deepEqual(Object.keys(api.SIGNATURES).sort(), [...listed].sort());
  for (const name of listed) {
    assert.equal(typeof api[name], 'function', name);
    assert.equal(typeof api[name].async, 'function', name);
  }
});

test('every export is reachable from the idiomatic layer or is one it leaves to the raw layer', () => {
  const sources = ['lib/families.js', 'lib/index.js', 'lib/support.js'].map((f) => fs.readFileSync(path.join(PACKAGE, f), 'utf8')).join('');
  // Windows posts, the build-date callback and the entry points of a host that loads the library.
  const rawOnly = new Set(['CxNotifyOnError', 'CxNotifyOnMessage', 'CxNotifyOnCommand', 'CxNotifyOnProcess',
    'CxNotifyOnDisconnect', 'CxCallbackGetBuildDate', 'SetPluginNumber', 'GetPluginVersion', 'Connect',
    'Disconnect', 'ReceiveFromServer']);
  const unreached = exportsList().filter((name) => !rawOnly.has(name) && !sources.includes(`native.${name}`));
  assert.deepEqual(unreached, []);
  // Each generated method is there, on the class of its family.
  const families = fs.readFileSync(path.join(PACKAGE, 'lib', 'families.js'), 'utf8');
  for (const [, family, body] of families.matchAll(/\nclass (\w+)Methods \{\n([\s\S]*?)\n\}\n/g)) {
    for (const [, method] of body.matchAll(/\n {2}(\w+)\(/g)) {
      assert.equal(typeof cx[`${family}Methods`].prototype[method], 'function', `${family}.${method}`);
    }
  }
});

// The koffi type each C type must be bound as, spelled out here apart from the generator's table.
const PRIMITIVES = {
  int32_t: 'Int32', uint32_t: 'UInt32', int16_t: 'Int16', double: 'Float64', float: 'Float32', void: 'Void',
  'const CxChar*': 'String16', 'void*': 'Pointer', 'const void*': 'Pointer', 'double*': 'Pointer',
  'int32_t*': 'Pointer', CxEventCallback: 'Callback', CxCodeCallback: 'Callback', CxBuildDateCallback: 'Callback',
  CxWindow: process.platform === 'win32' ? 'Pointer' : 'Int32',
};

test('every function is bound with its exact C types', () => {
  for (const [name, [result, parameters]] of Object.entries(api.SIGNATURES)) {
    const { info } = api[name];
    assert.equal(koffi.introspect(info.result).primitive, PRIMITIVES[result], `${name} result`);
    assert.deepEqual(info.arguments.map((type) => koffi.introspect(type).primitive),
      parameters.map(([ctype]) => PRIMITIVES[ctype]), name);
  }
  assert.deepEqual(api.SIGNATURES.CxProjectorMessage,
    ['int32_t', [['int32_t', 'value1'], ['int16_t', 'value2'], ['const CxChar*', 'text']], 'CXAPI']);
  assert.deepEqual(api.SIGNATURES.ReceiveFromServer,
    ['int32_t', [['const void*', 'frame'], ['int32_t', 'length']], 'CXCALLBACK']);
});

test('callee-cleans functions are declared __stdcall, the others __cdecl', () => {
  const source = fs.readFileSync(path.join(PACKAGE, 'lib', 'native.js'), 'utf8');
  for (const [name, [, , convention]] of Object.entries(api.SIGNATURES)) {
    const declared = new RegExp(`\\b(__stdcall|__cdecl) ${name}\\(`).exec(source);
    assert.equal(declared && declared[1], convention === 'CXAPI' ? '__stdcall' : '__cdecl', name);
  }
});

test('texts are UTF-16 both ways', () => {
  assert.equal(api.CxGetErrorString(api.CX_ERR_EYE_NOT_ON_EARTH), 'Eye is not located on earth');
  assert.equal(api.CxGetErrorString(999), 'Unknown Error detected!!!');
  assert.equal(api.CxGetMessage(), null);
  for (const font of ['Grüße', 'snow ☃ and clef 𝄞']) {
    api.CxSetFont(font, 1, 0, 1); // the library keeps it and gives it back within its font reference
    assert.equal(api.CxGetFont(), `\\${font}.B.i.3`);
  }
  api.CxInitFont();
  for (const wrong of [42, Buffer.from('a\0'), {}]) {
    assert.throws(() => api.CxSendCommand(wrong), { name: 'TypeError' });
  }
});

test('callbacks take functions, keep one registration each, and run on a failing call', () => {
  const seen = [];
  const record = (code) => seen.push(code);
  assert.equal(api.CxCallbackOnError(record), 0);
  assert.equal(api.CxSendCommand('not connected'), api.CX_ERR_CANNOT_PROCESS);
  assert.equal(api.CxCallbackOnError(record), 0); // the same registration again
  assert.equal(api.CxCallbackOnError(null), 0);
  assert.equal(api.CxSendCommand('not announced'), api.CX_ERR_CANNOT_PROCESS);
  assert.deepEqual(seen, [api.CX_ERR_CANNOT_PROCESS]);
  assert.throws(() => api.CxCallbackOnError(5), { name: 'TypeError', message: /must be a function or null/ });
});

function loadIn(directory, environment) {
  const clean = Object.fromEntries(Object.entries(process.env)
    .filter(([key]) => key !== 'CXPLUGIN_LIBRARY' && key !== 'LD_LIBRARY_PATH'));
  return spawnSync(process.execPath, ['-e', "console.log(require('./lib/native').LIBRARY_PATH)"],
    { cwd: directory, env: { ...clean, ...environment }, encoding: 'utf8', timeout: 60000 });
}

test('library found by variable, else as installed or in the build tree, else a clear error', () => {
  const built = path.join(REPOSITORY, 'build', 'default', 'src', 'libcxplugin.so.3');
  const inTree = loadIn(PACKAGE, {});
  assert.equal(inTree.status, 0, inTree.stderr);
  assert.ok(['libcxplugin.so.3', built].includes(inTree.stdout.trim()), inTree.stdout);

  const missing = path.join(os.tmpdir(), 'nowhere', 'libcxplugin.so.3');
  const named = loadIn(PACKAGE, { CXPLUGIN_LIBRARY: missing });
  assert.notEqual(named.status, 0);
  assert.match(named.stderr, /LibraryNotFound/);
  assert.ok(named.stderr.includes(missing));

  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'cxnode-'));
  try {
    fs.cpSync(path.join(PACKAGE, 'lib'), path.join(outside, 'lib'), { recursive: true });
    fs.symlinkSync(path.join(PACKAGE, 'node_modules'), path.join(outside, 'node_modules'));
    const away = loadIn(outside, {});
    if (away.status === 0) assert.equal(away.stdout.trim(), 'libcxplugin.so.3'); // an installed library, by its SONAME
    else assert.match(away.stderr, /tried:\n {2}libcxplugin\.so\.3: [^\n]*\n\(set CXPLUGIN_LIBRARY/);
    const byVariable = loadIn(outside, { CXPLUGIN_LIBRARY: built });
    assert.equal(byVariable.status, 0, byVariable.stderr);
    assert.equal(byVariable.stdout.trim(), built);
  } finally {
    fs.rmSync(outside, { recursive: true, force: true });
  }
});

test('the type declarations compile, and refuse what the layers refuse', () => {
  const tsc = path.join(PACKAGE, 'node_modules', 'typescript', 'bin', 'tsc');
  const result = spawnSync(process.execPath, [tsc, '-p', PACKAGE], { encoding: 'utf8', timeout: 120000 });
  assert.equal(result.status, 0, result.stdout + result.stderr);
});
