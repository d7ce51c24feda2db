'use strict';

// The idiomatic layer against a real cxsim: commands read back through queries, errors,
// server texts and commands, events, drops and reconnecting.

const assert = require('assert/strict');
const net = require('net');
const { test } = require('node:test');

const cx = require('..');
const { api } = cx;
const { Sim, waitFor } = require('./sim');

const RIGHT_DEGREES = { angles: 'degrees', handedness: 'right' };
const LEFT_RADIANS = { angles: 'radians', handedness: 'left' };

/** Runs body(dome, sim) with a cxsim of its own and a Dome connected to it, and cleans up. */
async function withDome(body, options = {}) {
  const sim = await Sim.start();
  let dome = null;
  try {
    dome = await cx.connect({ port: sim.port, name: 'node-test', ...options });
    // The library's queues outlive a connection: drop what an earlier test's server sent.
    dome.messages();
    dome.commands();
    await body(dome, sim);
  } finally {
    if (dome) await dome.close();
    if (dome) dome.units(RIGHT_DEGREES); // the library's defaults, for the next test
    await sim.stop();
  }
}

function unusedPort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function close(actual, expected, what) {
  if (typeof expected === 'number') {
    assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} is not ${expected}`);
    return;
  }
  assert.deepEqual(Object.keys(actual), Object.keys(expected), what);
  for (const key of Object.keys(expected)) close(actual[key], expected[key], `${what}.${key}`);
}

test('connect failures name host, port and cause', async () => {
  const failures = [
    { host: '127.0.0.1', port: await unusedPort(), cause: /^ECONNREFUSED$/ },
    { host: 'no-such-host..invalid', port: 6005, cause: /^cannot resolve the host name \(/ },
  ];
  for (const { host, port, cause } of failures) {
    await assert.rejects(cx.connect({ host, port }), (failure) => {
      assert.ok(failure instanceof cx.ConnectError && failure instanceof cx.CxError);
      assert.equal(failure.code, api.CX_ERR_CANNOT_CONNECT);
      assert.equal(failure.text, 'Cannot connect to host machine'); // the library's own text
      assert.deepEqual([failure.host, failure.port], [host, port]);
      assert.match(failure.cause, cause);
      assert.equal(failure.message, `Cannot connect to host machine (code 34) at ${host}:${port}: ${failure.cause}`);
      return true;
    });
  }
  await assert.rejects(cx.connect({ port: '6005' }), {
    name: 'TypeError', message: "connect() argument 'port' must be number, not string" });
});

// Each command, its read-back, and what was set in degrees, right-handed.
const READ_BACKS = [
  ['position', 'getPosition', { x: 1, y: 2, z: 3 }],
  ['positionSpherical', 'getPositionSpherical', { azimuth: 45, elevation: 30, distance: 10 }],
  ['positionAstro', 'getPositionAstro', { azimuth: 120, elevation: -20, distance: 5 }],
  ['attitude', 'getAttitude', { angle1: 10, angle2: 20, angle3: 30, mode: 0 }],
  ['color', 'getColor', { red: 10, green: 50, blue: 90 }],
  ['intensity', 'getIntensity', 40],
  ['scale', 'getScale', 2.5],
];
const ANGLES = new Set(['azimuth', 'elevation', 'angle1', 'angle2', 'angle3']);

/** A value given in degrees, right-handed, as it reads in `units`. */
function inUnits(value, units) {
  if (units === RIGHT_DEGREES || typeof value === 'number') return value;
  if ('x' in value) return { x: value.x, y: value.z, z: value.y }; // left-handed: y and z exchanged
  return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, ANGLES.has(k) ? (v * Math.PI) / 180 : v]));
}

test('commands read back in both unit settings', async () => {
  await withDome(async (dome) => {
    for (const setIn of [RIGHT_DEGREES, LEFT_RADIANS]) {
      for (const [command, query, expected] of READ_BACKS) {
        assert.deepEqual(dome.units(setIn), setIn);
        const obj = dome.object(7);
        const given = inUnits(expected, setIn);
        if (typeof given === 'number') obj[command](given);
        else obj[command](...Object.values(given).slice(0, 3));
        for (const readIn of [RIGHT_DEGREES, LEFT_RADIANS]) {
          dome.units(readIn);
          close(await obj[query](), inUnits(expected, readIn), `${command} set in ${setIn.angles}, read in ${readIn.angles}`);
        }
      }
    }
  });
});

test('scene, observer and sky read back', async () => {
  await withDome(async (dome) => {
    dome.scene.color(20, 40, 60);
    close(await dome.scene.getColor(), { red: 20, green: 40, blue: 60 }, 'scene colour');
    await dome.observer.location(51.5, -0.1, 0, 0, 1);
    const location = await dome.observer.getLocation();
    close([location.latitude, location.longitude, location.timeZone], [51.5, -0.1, 1], 'location');
    dome.sky.date(new Date(Date.UTC(2000, 0, 1, 12)));
    close(await dome.sky.getDate(), 2451545, 'julian date');
    dome.sky.dateJulian(2451545.5);
    assert.equal((await dome.sky.getDateTime()).toISOString(), '2000-01-02T00:00:00.000Z');
    assert.throws(() => dome.sky.date('2027-03-20'), {
      name: 'TypeError', message: "Sky.date() argument 'when' must be a valid Date, not string" });
    assert.deepEqual(await dome.system.getVersion(), { version: 302, edition: 0 });
  });
});

// A failing call and its code; a call that waits for an answer rejects, the others throw.
const FAILURES = [
  ['object out of range', (d) => d.object(5000).color(1, 1, 1), api.CX_ERR_OBJECT_NOT_VALID],
  ['colour not a percentage', (d) => d.object(1).color(150, 0, 0), api.CX_ERR_COLOR_NOT_VALID],
  ['latitude', (d) => d.observer.location(100, 0, 0, 0, 0), api.CX_ERR_LATITUDE_RANGE],
  ['time zone', (d) => d.observer.location(10, 0, 0, 0, 20), api.CX_ERR_TIMEZONE_RANGE],
  ['file type', (d) => d.object(1).audioIs('notes.txt'), api.CX_ERR_FILETYPE_NOT_VALID],
  ['julian date', (d) => d.sky.dateJulian(-1e9), api.CX_ERR_JULIAN_DATE_NOT_VALID],
  ['day of the month', (d) => cx.SkyMethods.prototype.date.call(d.sky, 2023, 2, 29, 0, 0, 0),
    api.CX_ERR_DAY_NOT_VALID],
  ['seek time', (d) => d.object(1).videoSeek(-1), api.CX_ERR_SEEK_TIME_NEGATIVE],
  ['by name, not connected', (d) => d.close().then(() => d.objects.isDot('Moon', 0)), api.CX_ERR_CANNOT_PROCESS],
  ['rate', (d) => d.object(1).animationRate(-1), api.CX_ERR_RATE_NEGATIVE],
  ['slide type', (d) => d.object(30).slide(9, 0), api.CX_ERR_SLIDE_TYPE_NOT_VALID],
  ['not connected', (d) => d.close().then(() => d.send('after')), api.CX_ERR_CANNOT_PROCESS],
];

test('every failure raises a CxError with its code and the library text', async () => {
  for (const [what, call, code] of FAILURES) {
    await withDome(async (dome) => {
      const announced = [];
      dome.on('failure', (c) => announced.push(c));
      let failure = null;
      try {
        await call(dome);
      } catch (caught) {
        failure = caught;
      }
      assert.ok(failure instanceof cx.CxError, `${what}: ${failure}`);
      assert.equal(failure.code, code, what);
      assert.equal(failure.text, api.CxGetErrorString(code));
      assert.equal(failure.message, `${failure.text} (code ${code})`);
      if (!what.includes('not connected')) assert.deepEqual(announced.slice(-1), [code], what); // closed: no listener
    });
  }
});

test('the Sky date refuses an invalid Date before anything is sent', async () => {
  await withDome(async (dome) => {
    dome.sky.dateJulian(2451545);
    assert.throws(() => dome.sky.dateLocal(new Date(NaN)), { name: 'TypeError' });
    assert.equal(await dome.sky.getDate(), 2451545);
  });
});

test('a query that fails rejects, and so does one on a closed Dome', async () => {
  await withDome(async (dome, sim) => {
    const earth = await dome.object('Earth');
    assert.ok(earth.equals(new cx.ObjectHandle(13)));
    assert.equal(await dome.objects.isLight('Earth'), 13);
    sim.control('drop all');
    await waitFor(() => !dome.connected);
    await assert.rejects(dome.object(7).getPosition(), { name: 'CxError', code: api.CX_ERR_CANNOT_PROCESS });
  });
});

// A call with an argument of the wrong type, and the TypeError's message.
const WRONG_TYPES = [
  [(d) => d.object(7).position('1', 2, 3), "Object.position() argument 'x' must be number, not string"],
  [(d) => d.object(7).position(1, 2, 3, { duration3: null }),
    "Object.position() argument 'duration3' must be number, not null"],
  [(d) => d.object(7).add('Moon'), "Object.add() argument 'object' must be number or ObjectHandle, not string"],
  [(d) => d.objects.isDot('Moon', '1'), "Objects.isDot() argument 'value' must be number, not string"],
  [(d) => d.scene.audioIs(5), "Scene.audioIs() argument 'path' must be string, not number"],
  [(d) => d.sky.dateJulian('2461485.5'), "Sky.dateJulian() argument 'julianDate' must be number, not string"],
  [(d) => d.send(Buffer.from('hello')), "Dome.send() argument 'text' must be string, not Buffer"],
];

test('wrong argument types raise a TypeError naming method and parameter', async () => {
  await withDome(async (dome) => {
    for (const [call, message] of WRONG_TYPES) {
      await assert.rejects(async () => call(dome), { name: 'TypeError', message });
    }
    // The raw layer refuses what is not a text before the library could read it.
    assert.throws(() => api.CxSendCommand(42), { name: 'TypeError', message: /CxSendCommand\(\) argument 1/ });
  });
});

test('an object handle stands for its number', async () => {
  await withDome(async (dome) => {
    const earth = dome.object(13);
    const moon = dome.object(20);
    earth.add(moon);
    moon.position(1, 0, 0);
    assert.deepEqual(await moon.getPosition(), { x: 1, y: 0, z: 0 });
    assert.throws(() => dome.object(1.5), { name: 'TypeError' });
  });
});

test('set font defaults its flags', async () => {
  await withDome(async (dome) => {
    dome.scene.setFont('DejaVu Sans', { bold: 0, italic: 0, thirdFlag: 0 });
    const spelledOut = dome.scene.getFont();
    dome.scene.initFont();
    dome.scene.setFont('DejaVu Sans');
    assert.equal(dome.scene.getFont(), spelledOut);
    dome.scene.initFont();
  });
});

// Texts with non-ASCII characters and, outside the BMP, surrogate pairs.
const TEXTS = ['first', 'zweite Grüße', 'third 𝄞', '☄ and 𝄞𝄞 at the end 𝄞'];

test('texts round-trip: queued, by events and as free text', async () => {
  await withDome(async (dome, sim) => {
    for (const kind of ['msg', 'cmd']) {
      const queued = kind === 'msg' ? () => dome.messages() : () => dome.commands();
      for (const text of TEXTS) sim.control(`${kind} all ${text}`);
      const seen = [];
      await waitFor(() => seen.push(...queued()) >= TEXTS.length);
      assert.deepEqual(seen, TEXTS);
    }
    const messages = [];
    const commands = [];
    dome.on('message', (text) => messages.push(text));
    dome.on('command', (text) => commands.push(text));
    for (const text of TEXTS) dome.send(text); // cxsim echoes free text as a system message
    sim.control(`cmd all ${TEXTS[2]}`);
    await waitFor(() => messages.length === TEXTS.length && commands.length === 1);
    assert.deepEqual(messages, TEXTS);
    assert.deepEqual(commands, [TEXTS[2]]);
    assert.deepEqual(dome.messages(), []); // handled texts are not queued as well
  });
});

test('events arrive while a query waits, and ticks carry their value', async () => {
  await withDome(async (dome, sim) => {
    const messages = [];
    const ticks = [];
    dome.on('message', (text) => messages.push(text));
    dome.on('process', (value) => ticks.push(value));
    sim.control('msg all during the query');
    sim.control('tick all 2.5');
    const started = Date.now();
    await dome.object(7).getPosition(); // the receive thread is not held up by this thread
    assert.ok(Date.now() - started < 2000);
    await waitFor(() => messages.length && ticks.length);
    assert.deepEqual(messages, ['during the query']);
    assert.deepEqual(ticks, [250000]); // the value x 100000
  });
});

test('removing the last listener stops the deliveries', async () => {
  await withDome(async (dome, sim) => {
    const messages = [];
    const listener = (text) => messages.push(text);
    dome.on('message', listener);
    sim.control('msg all one');
    await waitFor(() => messages.length === 1);
    dome.off('message', listener);
    sim.control('msg all two');
    await waitFor(() => dome.messages().includes('two') || null);
    assert.deepEqual(messages, ['one']);
  });
});

test('a server drop emits disconnect', async () => {
  await withDome(async (dome, sim) => {
    let dropped = 0;
    dome.on('disconnect', () => dropped++);
    sim.control('drop all');
    await waitFor(() => dropped === 1);
    assert.equal(dome.connected, false);
    assert.throws(() => dome.send('nobody there'), { name: 'CxError', code: api.CX_ERR_CANNOT_PROCESS });
  });
});

test('close emits no disconnect and a closed Dome stays closed', async () => {
  const sim = await Sim.start();
  try {
    const dome = await cx.connect({ port: sim.port });
    let dropped = 0;
    dome.on('disconnect', () => dropped++);
    await dome.close();
    await dome.close();
    assert.equal(dropped, 0);
    assert.equal(dome.connected, false);
  } finally {
    await sim.stop();
  }
});

test('reconnect after each drop renews the registrations', async () => {
  const policy = { initialDelay: 50, maxDelay: 200 };
  await withDome(async (dome, sim) => {
    const drops = [];
    const reconnects = [];
    const messages = [];
    dome.on('disconnect', () => drops.push(1));
    dome.on('reconnect', (tries) => reconnects.push(tries));
    dome.on('message', (text) => messages.push(text));
    for (const round of [1, 2, 3]) { // a second drop is seen only if the disconnect registration was renewed
      sim.control('drop all');
      await waitFor(() => reconnects.length === round);
      assert.equal(drops.length, round);
      assert.ok(dome.connected);
      dome.send(`back ${round}`);
      await waitFor(() => messages.includes(`back ${round}`));
    }
  }, { reconnect: policy });
});

test('reconnect gives up after its attempts', async () => {
  await withDome(async (dome, sim) => {
    const failures = [];
    dome.on('reconnectFailed', (failure) => failures.push(failure));
    await sim.stop(); // nobody to connect to any more
    await waitFor(() => failures.length);
    assert.equal(dome.connected, false);
    assert.equal(failures[0].code, api.CX_ERR_CANNOT_CONNECT);
    assert.match(failures[0].message, /after 3 attempts: Cannot connect to host machine \(code 34\)$/);
  }, { reconnect: { initialDelay: 20, maxDelay: 50, attempts: 3 } });
});

test('reconnect true is the default policy, and a second connect closes the first Dome', async () => {
  const sim = await Sim.start();
  try {
    const first = await cx.connect({ port: sim.port, name: 'first', reconnect: true });
    assert.deepEqual(first.reconnectPolicy, { initialDelay: 200, maxDelay: 5000, attempts: Infinity });
    const second = await cx.connect({ port: sim.port, name: 'second' });
    assert.equal(first.connected, false);
    assert.equal(second.connected, true);
    second.send('still here');
    await second.close();
  } finally {
    await sim.stop();
  }
});
