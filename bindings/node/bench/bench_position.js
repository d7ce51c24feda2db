#!/usr/bin/env node
'use strict';

// Object position commands per second from Node.js, through the raw layer and through
// the idiomatic layer, against the same commands from C, in one run.
//
// The three subjects share one connection of one library instance to a loopback sink
// (C++, on its own thread: python/bench/sink.cpp, built as libcxpybench.so), and take
// turns in short batches; a batch ends when the sink has every frame of it, so no
// subject is timed into a socket buffer alone. Each prints its rate; the ratios end
// the output.
//
//     bench_position.js [--build build/default] [--seconds 3]

const path = require('path');
const { parseArgs } = require('util');

const REPOSITORY = path.resolve(__dirname, '..', '..', '..');
const OBJECT = 12;
const BATCH = 200;
const GOALS = { raw: 0.3, idiomatic: 0.3 };

async function main() {
  const { values } = parseArgs({
    options: { build: { type: 'string', default: path.join(REPOSITORY, 'build', 'default') },
      seconds: { type: 'string', default: '3' } },
  });
  const build = path.resolve(values.build);
  // The package must load the very library the C helper links, so that both drive the
  // one connection.
  process.env.CXPLUGIN_LIBRARY = path.join(build, 'src', 'libcxplugin.so.3');
  const koffi = require('koffi');
  const cx = require('..');
  const helper = koffi.load(path.join(build, 'python', 'libcxpybench.so'));
  const sinkStart = helper.func('int32_t cxpy_sink_start(void)');
  const sinkWait = helper.func('int32_t cxpy_sink_wait(uint64_t count, int32_t timeoutMs)');
  const sinkStop = helper.func('void cxpy_sink_stop(void)');
  const positions = helper.func('int32_t cxpy_positions(int32_t object, int32_t count)');

  const port = sinkStart();
  if (port === 0) {
    console.error('bench_position.js: the sink could not listen');
    return 1;
  }
  const dome = await cx.connect({ port, name: 'bench' });
  const obj = dome.object(OBJECT);
  const position = cx.api.CxObjectPosition;
  const subjects = {
    C: () => positions(OBJECT, BATCH) === BATCH,
    raw: () => {
      for (let i = 0; i < BATCH; i++) if (position(OBJECT, 1.0, 2.0, 3.0, 0, 1.5, 0.0, 0.0) !== 0) return false;
      return true;
    },
    idiomatic: () => {
      for (let i = 0; i < BATCH; i++) obj.position(1.0, 2.0, 3.0, { duration1: 1.5 }); // throws on failure
      return true;
    },
  };
  const totals = Object.fromEntries(Object.keys(subjects).map((name) => [name, 0]));
  let frames = 1; // the connect request
  let calls = 0;
  const end = performance.now() + Number(values.seconds) * 1000;
  try {
    while (performance.now() < end) {
      for (const [name, subject] of Object.entries(subjects)) {
        const start = performance.now();
        let ok = subject();
        frames += BATCH;
        ok = ok && sinkWait(frames, 5000) === 1;
        totals[name] += performance.now() - start;
        if (!ok) {
          console.error(`bench_position.js: a ${name} call failed or frames were lost`);
          return 1;
        }
      }
      calls += BATCH;
    }
  } finally {
    await dome.close();
    sinkStop();
  }
  const rates = Object.fromEntries(Object.entries(totals).map(([name, ms]) => [name, (calls * 1000) / ms]));
  for (const [name, rate] of Object.entries(rates)) {
    console.log(`${name.padStart(9)}: ${rate.toFixed(0).padStart(12)} CxObjectPosition calls/s`);
  }
  for (const [name, goal] of Object.entries(GOALS)) {
    console.log(`${name} / C: ${(rates[name] / rates.C).toFixed(2)} (goal >= ${goal})`);
  }
  return 0;
}

main().then((code) => {
  process.exitCode = code;
}, (failure) => {
  console.error(failure);
  process.exitCode = 1;
});
