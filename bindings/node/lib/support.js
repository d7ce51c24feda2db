'use strict';

// The errors of the idiomatic layer and the helpers its generated methods share.

const { typeName } = require('./marshal');
const native = require('./native');

/** A command or query failed: `code` is the library's result code, `text` its text. */
class CxError extends Error {
  constructor(code, text) {
    super(`${text} (code ${code})`);
    this.name = 'CxError';
    this.code = code;
    this.text = text;
  }
}

/** connect() failed: 28 (could not send), 34 (cannot connect) or 35 (no plug-in number).
 * `host` and `port` are those connected to; `cause` what the system tells of why (such as
 * "ECONNREFUSED"), or null when it tells nothing. */
class ConnectError extends CxError {
  constructor(code, text, host, port, cause = null) {
    super(code, text);
    this.name = 'ConnectError';
    this.host = host;
    this.port = port;
    this.cause = cause;
    this.message = `${this.message} at ${host}:${port}${cause ? `: ${cause}` : ''}`;
  }
}

/** The library's text for a result code (CxGetErrorString). */
function libraryText(code) {
  return native.CxGetErrorString(code) || '';
}

/** The CxError of a non-zero result code, carrying the library's text. */
function error(code) {
  return new CxError(code, libraryText(code));
}

const NONE = Object.freeze({});

/** An Object handle stands for its number. */
function objectNumber(value) {
  return typeof value === 'object' && value !== null && typeof value.number === 'number' ? value.number : value;
}

function fits(expected, value) {
  return expected === 'string' ? typeof value === 'string' : typeof value === 'number';
}

/** The TypeError for a failed call of `method`: `signature` has one "name: type" entry per C argument
 * (null for those the layer fills in), `args` the C arguments as passed. */
function wrongArgument(failure, method, signature, args) {
  for (let i = 0; i < signature.length; i++) {
    if (signature[i] === null) continue;
    const [name, expected] = signature[i].split(': ');
    if (!fits(expected, args[i])) {
      return new TypeError(`${method}() argument '${name}' must be ${expected}, not ${typeName(args[i])}`);
    }
  }
  return failure;
}

/** Runs a function that waits for the server's answer on a worker thread: a promise that
 * resolves when it returns 0 and rejects with its CxError otherwise. */
function invoke(bound, method, signature, args) {
  return new Promise((resolve, reject) => {
    try {
      bound.async(...args, (failure, code) => {
        if (failure) reject(wrongArgument(failure, method, signature, args));
        else if (code !== 0) reject(error(code));
        else resolve();
      });
    } catch (failure) {
      reject(wrongArgument(failure, method, signature, args));
    }
  });
}

module.exports = { ConnectError, CxError, NONE, error, invoke, libraryText, objectNumber, wrongArgument };
