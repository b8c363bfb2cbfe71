#!/usr/bin/node
// A Node HTTP server under load, for the real before/after pairs that perfwatch-report's
// comparison is tried on. Each request's body is held by a closure in a Map of pending work, the
// way a handler keeps a callback until the work is done; the leak is a handler that forgets to
// take it out again (pending.delete).
//
// Usage: server.js PORT [keep=N]
//   keep=1  every request stays in the Map: the leak
//   keep=N  every Nth request stays: a leak slowed down N times
//   keep=0  every request is taken out when answered: the fix
// It prints "ready" once it listens on 127.0.0.1:PORT.
'use strict';
const http = require('http');

const port = Number(process.argv[2]);
let keep = 1;
for (const argument of process.argv.slice(3)) {
  const [key, value] = argument.split('=');
  if (key !== 'keep' || value === undefined) {
    console.error('server.js: unknown argument ' + argument);
    process.exit(2);
  }
  keep = Number(value);
}
const pending = new Map();
let served = 0;

// The closure that stands for the request's work: it holds the body, and nothing else of the
// request.
function Work(body, id) {
  return () => body.length + id;
}

const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const id = ++served;
    const body = Buffer.concat(chunks).toString('latin1');
    pending.set(id, Work(body, id));
    response.writeHead(200, { 'Content-Type': 'text/plain' });
    response.end(String(pending.get(id)()));
    if (keep === 0 || id % keep !== 0) pending.delete(id);
  });
});
server.listen(port, '127.0.0.1', () => console.log('ready'));
