'use strict';

// The idiomatic layer: a connection to the show-control server as a Dome (an
// EventEmitter), object handles, families of commands and queries, and an optional
// reconnect policy. Commands return at once and throw a CxError on failure; calls that
// wait for the server's answer return a promise.
//
// The library calls its callbacks on its own threads; koffi runs them on this thread
// when the event loop gets to them, holding the library's thread meanwhile. So nothing
// here waits on this thread for the library's threads: every call that waits for an
// answer, connecting and closing run on koffi's worker threads.

const dns = require('dns');
const EventEmitter = require('events');
const net = require('net');

const native = require('./native');
const families = require('./families');
const { LibraryNotFound } = require('./library');
const { typeName } = require('./marshal');
const { ConnectError, CxError, error, libraryText } = require('./support');

const JULIAN_UNIX_EPOCH = 2440587.5; // the Julian date of 1970-01-01 00:00 UTC
const MS_PER_DAY = 86400000;
const PROBE_MS = 2000; // how long the look into a failed connect waits for an answer
const KEEP_ALIVE_MS = 1 << 30;

/** The default reconnect policy: first after 200 ms, doubling up to 5 s, without end. */
const RECONNECT = Object.freeze({ initialDelay: 200, maxDelay: 5000, attempts: Infinity });

/** A handle on object `number` (1..4999); it also stands for its number wherever a method
 * takes another object (add, faceObject, gotoObject...). */
class ObjectHandle extends families.ObjectMethods {
  constructor(number) {
    super();
    if (!Number.isInteger(number)) {
      throw new TypeError(`ObjectHandle() argument 'number' must be an integer, not ${typeName(number)}`);
    }
    Object.defineProperty(this, 'number', { value: number, enumerable: true });
  }

  equals(other) {
    return other instanceof ObjectHandle && other.number === this.number;
  }

  valueOf() {
    return this.number;
  }

  toString() {
    return `ObjectHandle(${this.number})`;
  }
}

class Objects extends families.ObjectsMethods {}
class Scene extends families.SceneMethods {}

function moment(method, when) {
  if (!(when instanceof Date) || Number.isNaN(when.getTime())) {
    throw new TypeError(`Sky.${method}() argument 'when' must be a valid Date, not ${typeName(when)}`);
  }
  return when;
}

/** The sky date. date() and dateLocal() take a Date; getDate() resolves to the Julian date
 * and getDateTime() to the same as a Date. */
class Sky extends families.SkyMethods {
  /** Sets the sky to a moment (CxSceneDate), its UTC fields in whole seconds. */
  date(when, options) {
    moment('date', when);
    super.date(when.getUTCFullYear(), when.getUTCMonth() + 1, when.getUTCDate(), when.getUTCHours(),
      when.getUTCMinutes(), when.getUTCSeconds(), options);
  }

  /** Sets the sky to a moment in the server's local time (CxSceneDateLocal): the Date's
   * fields in this process's time zone, whole seconds. */
  dateLocal(when, options) {
    moment('dateLocal', when);
    super.dateLocal(when.getFullYear(), when.getMonth() + 1, when.getDate(), when.getHours(), when.getMinutes(),
      when.getSeconds(), options);
  }

  /** The sky date as a Date (Gregorian calendar), to the millisecond. */
  async getDateTime() {
    const julian = await this.getDate();
    return new Date(Math.round((julian - JULIAN_UNIX_EPOCH) * MS_PER_DAY));
  }
}

class Observer extends families.ObserverMethods {}
class Show extends families.ShowMethods {}
class Seats extends families.SeatsMethods {}

class System extends families.SystemMethods {
  /** The server's version and edition (CxSystemGetVersion); edition non-zero: the CxM edition. */
  async getVersion() {
    const record = await super.getVersion();
    return { version: record.readInt32LE(0), edition: record.readInt32LE(4) };
  }
}

class Plugins extends families.PluginsMethods {}

/** Why a TCP connection to host:port fails, found by trying once more as the library does
 * (the first IPv4 address of the name), waiting up to 2 s; null when that try connects. */
async function connectCause(host, port) {
  let address;
  try {
    ({ address } = await dns.promises.lookup(host, { family: 4 }));
  } catch (failure) {
    return `cannot resolve the host name (${failure.code || failure.message})`;
  }
  return new Promise((resolve) => {
    const socket = net.connect({ host: address, port: port & 0xffff });
    const timer = setTimeout(() => {
      socket.destroy();
      resolve(`timed out (no answer within ${PROBE_MS / 1000} s)`);
    }, PROBE_MS);
    socket.once('connect', () => {
      clearTimeout(timer);
      socket.destroy();
      resolve(null);
    });
    socket.once('error', (failure) => {
      clearTimeout(timer);
      resolve(failure.code || failure.message);
    });
  });
}

function onWorker(bound, ...args) {
  return new Promise((resolve, reject) => {
    bound.async(...args, (failure, result) => (failure ? reject(failure) : resolve(result)));
  });
}

// The one Dome the library's callbacks go to (the library holds one connection per
// process), and the callbacks themselves: registered once, kept for the process.
let current = null;

function deliverMessages() {
  const dome = current;
  if (dome === null) return;
  for (let text; (text = native.CxGetMessage()) !== null;) dome._emit('message', text);
}

function deliverCommands() {
  const dome = current;
  if (dome === null) return;
  for (let text; (text = native.CxGetCommand()) !== null;) dome._emit('command', text);
}

function deliverTick(value) {
  if (current !== null) current._emit('process', value);
}

function deliverFailure(code) {
  if (current !== null) current._emit('failure', code);
}

function deliverDisconnect() {
  if (current !== null) current._disconnected();
}

// Event -> [register, remove] at the library, while the Dome has listeners for it.
const REGISTRATIONS = {
  message: [() => native.CxCallbackOnMessage(deliverMessages), () => native.CxCallbackOnMessage(null)],
  command: [() => native.CxCallbackOnCommand(deliverCommands), () => native.CxCallbackOnCommand(null)],
  failure: [() => native.CxCallbackOnError(deliverFailure), () => native.CxCallbackOnError(null)],
  process: [
    () => {
      const code = native.CxCallbackOnProcess(deliverTick, 1);
      if (code !== 0) throw error(code);
    },
    () => native.CxCallbackOnProcess(null, 0), // a result code is of no use when removing
  ],
};

/**
 * A connection to the server; make one with connect(). Events: 'message' (text) and
 * 'command' (text) for the server's texts, 'process' (tick x 100000), 'failure' (code) for
 * every failure the library announces, 'disconnect' when the server or the network ends the
 * connection, 'reconnect' when the policy connected again, 'reconnectFailed' (CxError) when
 * it gave up. An open Dome keeps the process alive until close(), as a socket does.
 */
class Dome extends EventEmitter {
  constructor(host, port, name, reconnect) {
    super();
    this.host = host;
    this.port = port;
    this.name = name;
    this.reconnectPolicy = reconnect;
    this.objects = new Objects();
    this.scene = new Scene();
    this.sky = new Sky();
    this.observer = new Observer();
    this.show = new Show();
    this.seats = new Seats();
    this.system = new System();
    this.plugins = new Plugins();
    this._connected = false;
    this._closing = false;
    this._closed = null; // close()'s promise
    this._connecting = null; // the connect under way
    this._reconnecting = false;
    this._wake = null; // ends the reconnect loop's wait
    this._keepAlive = setInterval(() => {}, KEEP_ALIVE_MS);
    this.on('newListener', (event) => {
      if (REGISTRATIONS[event] && this.listenerCount(event) === 0 && !this._closing) REGISTRATIONS[event][0]();
    });
    this.on('removeListener', (event) => {
      if (REGISTRATIONS[event] && this.listenerCount(event) === 0 && !this._closing) REGISTRATIONS[event][1]();
    });
  }

  /** True from a successful connect until the connection ends. */
  get connected() {
    return this._connected;
  }

  /** Lets the process end while this Dome is open, as socket.unref() does. */
  unref() {
    this._keepAlive.unref();
    return this;
  }

  ref() {
    this._keepAlive.ref();
    return this;
  }

  _emit(event, ...args) {
    try {
      this.emit(event, ...args);
    } catch (failure) {
      // A listener's exception is this process's, as with any event; the library's
      // thread that announced the event goes on.
      process.nextTick(() => {
        throw failure;
      });
    }
  }

  async _connect() {
    if (this._closing) return native.CX_ERR_CANNOT_CONNECT;
    this._connecting = onWorker(native.CxConnect, this.host, this.port, this.name);
    let code;
    try {
      code = await this._connecting;
    } finally {
      this._connecting = null;
    }
    if (code === 0) {
      this._connected = true;
      // The disconnect registration belongs to one connection.
      native.CxCallbackOnDisconnect(deliverDisconnect);
    }
    return code;
  }

  async _open() {
    const code = await this._connect();
    if (code !== 0) {
      const cause = code === native.CX_ERR_CANNOT_CONNECT ? await connectCause(this.host, this.port) : null;
      throw new ConnectError(code, libraryText(code), this.host, this.port, cause);
    }
  }

  _disconnected() {
    this._connected = false;
    if (this._closing) return;
    this._emit('disconnect');
    if (this.reconnectPolicy) this._reconnect();
  }

  async _reconnect() {
    if (this._reconnecting) return;
    this._reconnecting = true;
    const policy = this.reconnectPolicy;
    let delay = policy.initialDelay;
    let tries = 0;
    try {
      while (!this._connected && !this._closing) {
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, delay);
          this._wake = () => {
            clearTimeout(timer);
            resolve();
          };
        });
        this._wake = null;
        if (this._closing) return;
        const code = await this._connect();
        tries += 1;
        if (code === 0) {
          if (!this._closing) this._emit('reconnect', tries);
          return;
        }
        if (tries >= policy.attempts) {
          const failure = new CxError(code, libraryText(code));
          failure.message = `gave up reconnecting to ${this.host}:${this.port} after ${tries} attempts: ${failure.message}`;
          this._emit('reconnectFailed', failure);
          return;
        }
        delay = Math.min(delay * 2, policy.maxDelay);
      }
    } finally {
      this._reconnecting = false;
    }
  }

  _unregister() {
    native.CxCallbackOnDisconnect(null);
    for (const [event, [, remove]] of Object.entries(REGISTRATIONS)) {
      if (this.listenerCount(event) > 0) remove();
    }
  }

  /** Removes the library's callbacks and disconnects; no 'disconnect' event for this. A closed
   * Dome stays closed. */
  close() {
    if (this._closed === null) {
      this._closing = true;
      this._closed = (async () => {
        if (this._wake) this._wake();
        if (this._connecting) await this._connecting.catch(() => {});
        this._unregister();
        await onWorker(native.CxDisconnect);
        this._connected = false;
        clearInterval(this._keepAlive);
        if (current === this) current = null;
      })();
    }
    return this._closed;
  }

  /** close() for the process's exit, when no promise will be waited for. */
  _closeNow() {
    this._closing = true;
    this._unregister();
    native.CxDisconnect();
    this._connected = false;
    clearInterval(this._keepAlive);
    if (current === this) current = null;
  }

  /** The handle of an object by number; by name, a promise of it (looked up on the server with
   * CxObjectGetNumber, which rejects with a CxError on failure). */
  object(object) {
    if (typeof object === 'string') return this.objects.getNumber(object).then((number) => new ObjectHandle(number));
    return new ObjectHandle(object);
  }

  /** Sets the caller's units for every later command and query, and returns the units in
   * force: angles 'degrees' or 'radians', handedness 'right' or 'left' (y and z exchanged on
   * the way to the server when right). Either may be left out to keep it. The setting is the
   * library's, process-wide. */
  units({ angles, handedness } = {}) {
    const setters = {
      angles: { degrees: native.CxSetAnglesDegrees, radians: native.CxSetAnglesRadians },
      handedness: { right: native.CxSetCoordinatesRightHanded, left: native.CxSetCoordinatesLeftHanded },
    };
    for (const [kind, value] of [['angles', angles], ['handedness', handedness]]) {
      if (value === undefined || value === null) continue;
      if (!Object.hasOwn(setters[kind], value)) {
        const names = Object.keys(setters[kind]).map((n) => `'${n}'`).join(', ');
        throw new RangeError(`${kind} must be one of ${names}, not ${JSON.stringify(value)}`);
      }
      setters[kind][value]();
    }
    return {
      angles: native.CxAreAnglesDegrees() ? 'degrees' : 'radians',
      handedness: native.CxAreCoordinatesRightHanded() ? 'right' : 'left',
    };
  }

  /** Sends a free-text command (up to 256 characters) for the server to interpret
   * (CxSendCommand). Throws a CxError on failure. */
  send(text) {
    if (typeof text !== 'string') {
      throw new TypeError(`Dome.send() argument 'text' must be string, not ${typeName(text)}`);
    }
    const code = native.CxSendCommand(text);
    if (code !== 0) throw error(code);
  }

  /** Takes the queued server messages, oldest first. With a 'message' listener, messages go to
   * it instead of the queue. */
  messages() {
    const texts = [];
    for (let text; (text = native.CxGetMessage()) !== null;) texts.push(text);
    return texts;
  }

  /** Takes the queued server command texts, oldest first, as messages() does. */
  commands() {
    const texts = [];
    for (let text; (text = native.CxGetCommand()) !== null;) texts.push(text);
    return texts;
  }
}

function checkArgument(name, value, type) {
  if (typeof value !== type) {
    throw new TypeError(`connect() argument '${name}' must be ${type}, not ${typeName(value)}`);
  }
}

/**
 * Connects to the server at host:port as `name`; a promise of the Dome. reconnect: true for
 * the default policy, or { initialDelay, maxDelay (ms), attempts }. The library holds one
 * connection per process, so an open Dome is closed first. Rejects with a ConnectError (code
 * 28, 34 or 35, with the host, the port and what the system tells of the cause).
 */
async function connect({ host = '127.0.0.1', port = 6005, name = 'node', reconnect = null } = {}) {
  checkArgument('host', host, 'string');
  checkArgument('port', port, 'number');
  checkArgument('name', name, 'string');
  const policy = reconnect === true ? RECONNECT : reconnect ? Object.freeze({ ...RECONNECT, ...reconnect }) : null;
  if (current !== null) await current.close();
  const dome = new Dome(host, port, name, policy);
  current = dome;
  try {
    await dome._open();
  } catch (failure) {
    await dome.close();
    throw failure;
  }
  return dome;
}

process.on('exit', () => {
  // The library's threads must not call into a process that is going away.
  if (current !== null) current._closeNow();
});

module.exports = {
  ...families,
  ConnectError,
  CxError,
  Dome,
  LibraryNotFound,
  ObjectHandle,
  Objects,
  Observer,
  Plugins,
  RECONNECT,
  Scene,
  Seats,
  Show,
  Sky,
  System,
  api: native,
  connect,
};
