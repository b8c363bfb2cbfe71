#!/usr/bin/node
// A Node program whose memory and threads take the shape that its arguments name, for the corpus
// of real programs that perfwatch-report's verdict is tried on. What it keeps are ordinary
// JavaScript objects in V8's heap: records of a few fields and an array of 120 numbers.
//
// Usage: shapes.js SHAPE [KEY=VALUE...]
//   leak        keeps rate KiB/s of records from start s on
//   staircase   keeps step MiB of records at once every period s, level in between
//   noisy       leak, under a Buffer of 0 to noise MiB that comes and goes every second
//   garbage     makes rate KiB/s of records that are dropped at once
//   sawtooth    grows by rate KiB/s to peak MiB, drops it all, and again
//   cache       fills a Map at rate KiB/s up to peak MiB, and clears it every period s
//   warmup      grows by rate KiB/s up to peak MiB, then holds it
//   step        keeps step MiB once, at at s
//   pool        a fixed pool of threads worker threads that work on a stream of small tasks
//   workerleak  starts a worker thread every every s that never ends
// Every shape also holds base MiB from the start. Times count from the "ready" line on standard
// output; the program ends after stop s (default 600).
'use strict';
const { Worker } = require('worker_threads');

const RECORD = 1100;  // bytes that a record holds in V8's heap (measured on Node 20)
const MIB = 1 << 20;
const alive = [];  // what the program holds for its whole life

function record(number) {
  return { id: number, name: 'record-' + number, payload: new Array(120).fill(number & 255) };
}

function records(bytes, first) {
  const made = [];
  for (let i = 0; i < Math.floor(bytes / RECORD); ++i) made.push(record(first + i));
  return made;
}

function main() {
  const shape = process.argv[2];
  if (shape === undefined) {
    console.error('usage: shapes.js SHAPE [KEY=VALUE...]');
    process.exit(2);
  }
  const o = {
    rate: 64, start: 0, base: 0, peak: 32, period: 20, step: 8, at: 60, noise: 64,
    threads: 8, every: 4, stop: 600, seed: 1,
  };
  for (const argument of process.argv.slice(3)) {
    const [key, value] = argument.split('=');
    if (!(key in o) || value === undefined) {
      console.error('shapes.js: unknown argument ' + argument);
      process.exit(2);
    }
    o[key] = Number(value);
  }
  // A small linear congruential generator: the same numbers for the same seed.
  let state = (o.seed * 2654435761) >>> 0;
  const random = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };

  alive.push(records(o.base * MIB, 0));
  let kept = [];
  let cache = new Map();
  let buffer = null;
  let nextSecond = 1, nextWorker = o.every, nextEviction = o.period, cycleStart = 0, steps = 0;
  const workers = [];
  if (shape === 'pool') {
    const code = `
      const { parentPort } = require('worker_threads');
      parentPort.on('message', (n) => {
        let sum = 0;
        for (let i = 0; i < 50; ++i) sum += ('record-' + (n + i)).length;
        parentPort.postMessage(sum);
      });`;
    for (let i = 0; i < o.threads; ++i) {
      const worker = new Worker(code, { eval: true });
      worker.on('message', () => {});
      workers.push(worker);
    }
  }

  console.log('ready');
  const zero = process.hrtime.bigint();
  const seconds = () => Number(process.hrtime.bigint() - zero) / 1e9;
  let tick = 0.1;
  const step = () => {
    const t = seconds();
    if (t >= o.stop) process.exit(0);
    if (shape === 'leak' || shape === 'noisy') {
      const want = Math.floor(o.rate * 1024 * Math.max(0, t - o.start) / RECORD);
      while (kept.length < want) kept.push(record(kept.length));
    } else if (shape === 'staircase') {
      for (; steps < Math.floor(t / o.period); ++steps) {
        kept = kept.concat(records(o.step * MIB, kept.length));
      }
    } else if (shape === 'garbage') {
      let sum = 0;
      for (let i = Math.floor(o.rate * 1024 * 0.1 / RECORD); i > 0; --i) sum += record(i).id;
      if (sum < 0) console.log(sum);
    } else if (shape === 'sawtooth') {
      if ((kept.length + 1) * RECORD > o.peak * MIB) {
        kept = [];
        cycleStart = t;
      }
      const want = Math.floor(o.rate * 1024 * (t - cycleStart) / RECORD);
      while (kept.length < want) kept.push(record(kept.length));
    } else if (shape === 'cache') {
      if (t >= nextEviction) {
        cache = new Map();
        cycleStart = t;
        nextEviction += o.period;
      }
      const want = Math.floor(Math.min(o.rate * 1024 * (t - cycleStart), o.peak * MIB) / RECORD);
      while (cache.size < want) cache.set('entry-' + cache.size, record(cache.size));
    } else if (shape === 'warmup') {
      const want = Math.floor(Math.min(o.rate * 1024 * t, o.peak * MIB) / RECORD);
      while (kept.length < want) kept.push(record(kept.length));
    } else if (shape === 'step') {
      if (t >= o.at && kept.length === 0) kept = records(o.step * MIB, 0);
    } else if (shape === 'pool') {
      for (const worker of workers) worker.postMessage(Math.floor(t));
    } else if (shape === 'workerleak') {
      for (; t >= nextWorker; nextWorker += o.every) {
        workers.push(new Worker('setInterval(() => {}, 1 << 30);', { eval: true }));
      }
    } else {
      console.error('shapes.js: unknown shape ' + shape);
      process.exit(2);
    }
    if (shape === 'noisy' && t >= nextSecond) {
      nextSecond += 1;
      buffer = random() < 0.5 ? Buffer.alloc(Math.floor(random() * o.noise * MIB) + 4096, 0x77)
                              : null;
    }
    tick += 0.1;
    setTimeout(step, Math.max(0, (tick - seconds()) * 1000));
  };
  setTimeout(step, 100);
}

main();
