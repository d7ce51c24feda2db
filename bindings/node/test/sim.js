'use strict';

// A real cxsim on a free port as a child process, fed control lines; its output
// lines and its log (standard error, passed on to this process's as well).

const { spawn } = require('child_process');
const path = require('path');
const readline = require('readline');

const REPOSITORY = path.resolve(__dirname, '..', '..', '..');
const CXSIM = process.env.CXSIM || path.join(REPOSITORY, 'build', 'default', 'sim', 'cxsim');
const TIMEOUT_MS = 5000;

/** Lines of a stream, taken one at a time. */
class Lines {
  constructor(stream, echo = null) {
    this.queued = [];
    this.waiting = [];
    readline.createInterface({ input: stream }).on('line', (line) => {
      if (echo) echo.write(`${line}\n`);
      const waiter = this.waiting.shift();
      if (waiter) waiter(line);
      else this.queued.push(line);
    });
  }

  next(timeoutMs = TIMEOUT_MS) {
    if (this.queued.length) return Promise.resolve(this.queued.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.splice(this.waiting.indexOf(deliver), 1);
        reject(new Error(`no line within ${timeoutMs} ms`));
      }, timeoutMs);
      const deliver = (line) => {
        clearTimeout(timer);
        resolve(line);
      };
      this.waiting.push(deliver);
    });
  }
}

class Sim {
  static async start() {
    const sim = new Sim();
    const first = await sim.lines.next();
    if (!first.startsWith('listening on ')) throw new Error(`cxsim said ${first}`);
    sim.port = Number(first.split(':').pop());
    return sim;
  }

  constructor() {
    this.process = spawn(CXSIM, ['--port', '0'], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.process.once('exit', resolve));
    this.lines = new Lines(this.process.stdout);
    this.log = new Lines(this.process.stderr, process.stderr);
  }

  control(line) {
    this.process.stdin.write(`${line}\n`);
  }

  async stop() {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return;
    this.control('quit');
    const timer = setTimeout(() => this.process.kill(), TIMEOUT_MS);
    await this.exited;
    clearTimeout(timer);
  }
}

/** Polls condition until it returns something true; throws after the timeout. */
async function waitFor(condition, timeoutMs = TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const result = await condition();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${condition}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

module.exports = { CXSIM, REPOSITORY, Sim, waitFor };
