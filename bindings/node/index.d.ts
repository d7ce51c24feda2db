// Node.js binding of the cxplugin library, which drives a planetarium's show-control server.

/// <reference types="node" />

import { EventEmitter } from 'events';
import * as families from './lib/families';

export * from './lib/families';
/** The raw layer: every exported C function under its own name, with its C types. */
export * as api from './lib/native';

/** A command or query failed: `code` is the library's result code, `text` its text. */
export declare class CxError extends Error {
  constructor(code: number, text: string);
  readonly code: number;
  readonly text: string;
}

/**
 * connect() failed: 28 (could not send), 34 (cannot connect) or 35 (no plug-in number). `host` and
 * `port` are those connected to; `cause` is what the system tells of why (such as "ECONNREFUSED"), or
 * null when it tells nothing.
 */
export declare class ConnectError extends CxError {
  readonly host: string;
  readonly port: number;
  readonly cause: string | null;
}

/** No cxplugin library could be loaded; the message lists every place tried. */
export declare class LibraryNotFound extends Error {}

/** A handle on object `number` (1..4999); it also stands for its number wherever a method takes
 * another object (add, faceObject, gotoObject...). */
export declare class ObjectHandle extends families.ObjectMethods {
  constructor(number: number);
  readonly number: number;
  equals(other: unknown): boolean;
  valueOf(): number;
}

export declare class Objects extends families.ObjectsMethods {}
export declare class Scene extends families.SceneMethods {}
export declare class Observer extends families.ObserverMethods {}
export declare class Show extends families.ShowMethods {}
export declare class Seats extends families.SeatsMethods {}
export declare class Plugins extends families.PluginsMethods {}

type Durations = { duration1?: number; duration2?: number; duration3?: number };

/** The sky date: date() and dateLocal() take a Date; getDate() resolves to the Julian date and
 * getDateTime() to the same as a Date. */
export declare class Sky extends families.SkyMethods {
  /** Sets the sky to a moment (CxSceneDate): the Date's UTC fields, whole seconds. Durations in the
   * server's time unit. Throws a TypeError for anything but a valid Date, a CxError on failure. */
  date(when: Date, options?: Durations): void;
  /** Sets the sky to a moment in the server's local time (CxSceneDateLocal): the Date's fields in this
   * process's time zone, whole seconds. */
  dateLocal(when: Date, options?: Durations & { value?: number }): void;
  /** The sky date as a Date (Gregorian calendar), to the millisecond. */
  getDateTime(): Promise<Date>;
}

export interface Version {
  version: number;
  /** Non-zero: the CxM edition. */
  edition: number;
}

export declare class System extends families.SystemMethods {
  /** The server's version and edition (CxSystemGetVersion). */
  getVersion(): Promise<Version>;
}

export interface Units {
  angles: 'degrees' | 'radians';
  handedness: 'right' | 'left';
}

/** After a drop, connect again: first after initialDelay ms, then doubling up to maxDelay ms, at
 * most `attempts` times (Infinity: without end). */
export interface ReconnectPolicy {
  initialDelay: number;
  maxDelay: number;
  attempts: number;
}

/** The default reconnect policy: 200 ms, doubling up to 5000 ms, without end. */
export declare const RECONNECT: Readonly<ReconnectPolicy>;

export interface DomeEvents {
  /** A system message from the server (on this thread, when the event loop gets to it). */
  message: [text: string];
  /** A command text from the server. */
  command: [text: string];
  /** A process tick, its value x 100000; listening sends the process value 1, removing the last
   * listener sends 0. */
  process: [value: number];
  /** Every failure the library announces, with its result code (the failing call throws as well). */
  failure: [code: number];
  /** The server or the network ended the connection (not close()). */
  disconnect: [];
  /** The reconnect policy connected again, after `attempts` tries. */
  reconnect: [attempts: number];
  /** The reconnect policy gave up; the error has the last attempt's code. */
  reconnectFailed: [error: CxError];
}

/**
 * A connection to the server (the library holds one per process); make one with connect(). Commands
 * return at once and throw a CxError on failure; calls that wait for the server's answer return a
 * promise. An open Dome keeps the process alive until close(), as a socket does.
 */
export declare class Dome extends EventEmitter {
  readonly host: string;
  readonly port: number;
  readonly name: string;
  readonly reconnectPolicy: Readonly<ReconnectPolicy> | null;
  readonly objects: Objects;
  readonly scene: Scene;
  readonly sky: Sky;
  readonly observer: Observer;
  readonly show: Show;
  readonly seats: Seats;
  readonly system: System;
  readonly plugins: Plugins;
  /** True from a successful connect until the connection ends. */
  readonly connected: boolean;

  on<E extends keyof DomeEvents>(event: E, listener: (...args: DomeEvents[E]) => void): this;
  once<E extends keyof DomeEvents>(event: E, listener: (...args: DomeEvents[E]) => void): this;
  off<E extends keyof DomeEvents>(event: E, listener: (...args: DomeEvents[E]) => void): this;

  /** The handle of an object by number. */
  object(number: number | ObjectHandle): ObjectHandle;
  /** The handle of an object by name, looked up on the server (CxObjectGetNumber). */
  object(name: string): Promise<ObjectHandle>;
  /** Sets the caller's units for every later command and query (either may be left out to keep it)
   * and returns the units in force. The setting is the library's, process-wide. */
  units(units?: Partial<Units>): Units;
  /** Sends a free-text command (up to 256 characters) for the server to interpret (CxSendCommand). */
  send(text: string): void;
  /** Takes the queued server messages, oldest first (with a 'message' listener they go to it). */
  messages(): string[];
  /** Takes the queued server command texts, oldest first. */
  commands(): string[];
  /** Removes the library's callbacks and disconnects; no 'disconnect' event for this. */
  close(): Promise<void>;
  /** Lets the process end while this Dome is open. */
  unref(): this;
  ref(): this;
}

export interface ConnectOptions {
  /** Host name or dotted IPv4 address; default 127.0.0.1. */
  host?: string;
  /** TCP port; default 6005. */
  port?: number;
  /** Name the server knows this client by, up to 51 characters; default "node". */
  name?: string;
  /** true for the default policy, or a policy of your own (missing fields from the default). */
  reconnect?: boolean | Partial<ReconnectPolicy> | null;
}

/** Connects to the server; an open Dome is closed first. Rejects with a ConnectError. */
export declare function connect(options?: ConnectOptions): Promise<Dome>;
