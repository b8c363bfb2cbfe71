#!/usr/bin/python3
"""A Python HTTP server under load (http.server, a thread per connection), for the real
before/after pairs that perfwatch-report's comparison is tried on. The leak keeps every request
body in a list; the fix keeps none.

Usage: server.py PORT [keep=N]
  keep=1  every body is kept: the leak
  keep=N  every Nth body is kept: a leak slowed down N times
  keep=0  no body is kept: the fix
It prints "ready" once it listens on 127.0.0.1:PORT.
"""

import http.server
import sys

kept = []
served = 0
keep = 1


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global served
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        served += 1
        if keep and served % keep == 0:
            kept.append(body)
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *arguments):
        pass


def main():
    global keep
    port = int(sys.argv[1])
    for argument in sys.argv[2:]:
        key, _, value = argument.partition("=")
        if key != "keep" or not value:
            sys.exit("server.py: unknown argument " + argument)
        keep = int(value)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    print("ready", flush=True)
    server.serve_forever()


main()
