'use strict';

// What the raw layer checks and converts before koffi sees an argument: a text must be
// a string (koffi would take a number for an address), and a callback given as a JS
// function is registered with koffi and kept for the life of the process, because the
// library may still be about to call an old registration when a new one replaces it.

const koffi = require('koffi');

const TEXT = Symbol('text');
const registrations = new Map(); // callback type -> Map(function -> registered pointer)

function typeName(value) {
  if (value === null) return 'null';
  if (typeof value === 'object') return value.constructor ? value.constructor.name : 'object';
  return typeof value;
}

function registered(callback, type, name, index) {
  if (callback === null || callback === undefined) return null;
  if (typeof callback === 'function') {
    let kept = registrations.get(type);
    if (kept === undefined) registrations.set(type, (kept = new Map()));
    let pointer = kept.get(callback);
    if (pointer === undefined) kept.set(callback, (pointer = koffi.register(callback, koffi.pointer(type))));
    return pointer;
  }
  if (typeof callback === 'object') return callback; // registered by the caller; koffi checks its type
  throw new TypeError(`${name}() argument ${index + 1} must be a function or null, not ${typeName(callback)}`);
}

function convert(args, name, guards) {
  for (let i = 0; i < guards.length; i++) {
    const guard = guards[i];
    if (guard === null) continue;
    const value = args[i];
    if (guard === TEXT) {
      if (value !== null && value !== undefined && typeof value !== 'string') {
        throw new TypeError(`${name}() argument ${i + 1} must be a string or null, not ${typeName(value)}`);
      }
    } else {
      args[i] = registered(value, guard, name, i);
    }
  }
}

/** The koffi function with its texts and callbacks checked first; guards: per C argument,
 * TEXT, a callback type, or null. */
function guard(bound, name, guards) {
  const checked = function (...args) {
    convert(args, name, guards);
    return bound(...args);
  };
  checked.async = function (...args) {
    convert(args, name, guards);
    return bound.async(...args);
  };
  checked.info = bound.info;
  Object.defineProperty(checked, 'name', { value: name });
  return checked;
}

module.exports = { TEXT, guard, typeName };
