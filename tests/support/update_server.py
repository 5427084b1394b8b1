#!/usr/bin/python3
"""A small stand-in for the update server, for tests and benchmarks.

Listens on 127.0.0.1 (port 0 = any free port unless --port), prints
"PORT <n>" as its first line and serves until it is killed.

  /script/version.php?...      --version-file, else ROOT/script/version.php, else an empty 200
  /script/update.php?...       --update-file, else ROOT/script/update.php, else an empty 200
  /script/connectivity.php     --connectivity TEXT (default "Connectivity=1")
  .../history.php?...          --history-file, else ROOT/script/history.php, else 404
  any other path               the file ROOT/<path> (e.g. /software/package/<folder>/<file>), else 404
(the four scripts answer under whatever folder they are asked for.)

How the replies misbehave (flags, for every request or only for those whose
path contains --match TEXT; the same names with a leading "_" as query
parameters act on the one request that carries them: ?_cut=1000):
  --empty          200 with an empty body
  --huge MB        a body of MB mebibytes instead of the file
  --slow BPS       send at most BPS bytes per second
  --cut N          announce the whole length, send N bytes, close
  --stall N        announce the whole length, send N bytes, then nothing
                   (the connection stays open until the client gives up)
  --status CODE    answer with this HTTP status and a short text body

GET /_control?<flags as query> replaces the flags of the running server
(e.g. /_control?stall=100&match=pack.zip; /_control?reset=1 clears them).
Control requests are not logged.

--log FILE records one line per request, at once: "GET <path+query>",
"POST <path+query> <body length>" (HEAD likewise).
"""

import argparse
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# The shared module is imported from the source tree: leave no __pycache__ there.
sys.dont_write_bytecode = True
from server_common import LineLog, announce_port, exit_with_parent, serve

MODE_KEYS = ("empty", "huge", "slow", "cut", "stall", "status", "match")
# The bytes of a --huge body, repeated.
FILLER = bytes((i * 7 + 13) & 0xFF for i in range(256 * 1024))


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.log = LineLog(args.log)
        self.modes = {}
        for key in MODE_KEYS:
            value = getattr(args, key)
            if value not in (None, False):
                self.modes[key] = str(value) if not isinstance(value, bool) else "1"

    def record(self, line):
        self.log.record(line)

    def current_modes(self):
        with self.lock:
            return dict(self.modes)

    def set_modes(self, query):
        with self.lock:
            if "reset" in query:
                self.modes = {}
            for key in MODE_KEYS:
                if key in query:
                    self.modes[key] = query[key]


def body_of_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestUpdateServer/1.0"
    state = None  # set in main

    def log_message(self, format, *args):  # keep stderr quiet
        pass

    # --- what to answer

    def script_body(self, name):
        args = self.state.args
        root = args.root
        if name == "connectivity.php":
            return 200, args.connectivity.encode("utf-8")
        files = {"version.php": args.version_file, "update.php": args.update_file,
                 "history.php": args.history_file}
        if name in files:
            given = files[name]
            if given:
                data = body_of_file(given)
                return (200, data) if data is not None else (404, b"not found")
            if root:
                data = body_of_file(os.path.join(root, "script", name))
                if data is not None:
                    return 200, data
            if name == "history.php":
                return 404, b"not found"
            return 200, b""
        return None

    def file_body(self, path):
        root = self.state.args.root
        if not root:
            return 404, b"not found"
        parts = [p for p in path.split("/") if p]
        if not parts or any(p in (".", "..") or "\\" in p for p in parts):
            return 404, b"not found"
        full = os.path.join(root, *parts)
        if not os.path.isfile(full):
            return 404, b"not found"
        data = body_of_file(full)
        return (200, data) if data is not None else (403, b"cannot read")

    def answer(self, path):
        name = path.rsplit("/", 1)[-1]
        scripted = self.script_body(name) if name.endswith(".php") else None
        if scripted is not None:
            return scripted
        return self.file_body(path)

    # --- the request

    def handle_any(self, method):
        parsed = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        path = urllib.parse.unquote(parsed.path)
        length = int(self.headers.get("Content-Length") or 0)
        body_in = self.rfile.read(length) if length > 0 else b""

        if path == "/_control":
            self.state.set_modes(query)
            self.send_plain(200, b"ok\n", method)
            return

        if method == "POST":
            self.state.record("POST %s %d" % (self.path, len(body_in)))
        else:
            self.state.record("%s %s" % (method, self.path))

        modes = self.state.current_modes()
        match = modes.get("match")
        if match and match not in self.path:
            modes = {}
        for key in MODE_KEYS:
            if "_" + key in query and key != "match":
                modes[key] = query["_" + key]

        if "status" in modes:
            self.send_plain(int(modes["status"]), b"status %s\n" % modes["status"].encode(), method)
            return
        status, data = self.answer(path)
        if status != 200:
            self.send_plain(status, data, method)
            return
        if "empty" in modes:
            data = b""
        if "huge" in modes:
            data = None
            total = int(float(modes["huge"]) * 1024 * 1024)
        else:
            total = len(data)
        self.send_body(method, data, total, modes)

    def send_plain(self, status, data, method):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if method != "HEAD":
            self.wfile.write(data)

    def send_body(self, method, data, total, modes):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        cut = int(modes["cut"]) if "cut" in modes else None
        stall = int(modes["stall"]) if "stall" in modes else None
        if cut is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        if method == "HEAD":
            return
        limit = total
        if cut is not None:
            limit = min(limit, cut)
        if stall is not None:
            limit = min(limit, stall)
        rate = int(modes["slow"]) if "slow" in modes else 0
        self.stream(data, limit, rate)
        if cut is not None:
            self.close_connection = True
            try:
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if stall is not None:
            self.wfile.flush()
            # Nothing more: wait until the client closes its side.
            self.connection.settimeout(None)
            try:
                while self.connection.recv(65536):
                    pass
            except OSError:
                pass
            self.close_connection = True

    def stream(self, data, limit, rate):
        sent = 0
        # With a rate: chunks of a tenth of the second's share.
        chunk = max(1, rate // 10) if rate else 256 * 1024
        started = time.monotonic()
        while sent < limit:
            n = min(chunk, limit - sent)
            if data is None:
                piece = FILLER[:n] if n <= len(FILLER) else (FILLER * (n // len(FILLER) + 1))[:n]
            else:
                piece = data[sent:sent + n]
            try:
                self.wfile.write(piece)
                if rate:
                    self.wfile.flush()
            except OSError:
                self.close_connection = True
                return
            sent += n
            if rate:
                due = started + sent / rate
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)

    def do_GET(self):
        self.handle_any("GET")

    def do_HEAD(self):
        self.handle_any("HEAD")

    def do_POST(self):
        self.handle_any("POST")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description="test update server")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", help="folder whose files are served")
    parser.add_argument("--log", help="file recording every request")
    parser.add_argument("--connectivity", default="Connectivity=1", help="body of connectivity.php")
    parser.add_argument("--update-file", help="body of update.php")
    parser.add_argument("--version-file", help="body of version.php")
    parser.add_argument("--history-file", help="body of history.php")
    parser.add_argument("--empty", action="store_true")
    parser.add_argument("--huge", type=float)
    parser.add_argument("--slow", type=int)
    parser.add_argument("--cut", type=int)
    parser.add_argument("--stall", type=int)
    parser.add_argument("--status", type=int)
    parser.add_argument("--match", help="misbehave only for paths containing this text")
    args = parser.parse_args()
    exit_with_parent()

    Handler.state = State(args)
    server = Server(("127.0.0.1", args.port), Handler)
    announce_port(server.server_address[1])
    serve(server.serve_forever)


if __name__ == "__main__":
    main()
