#!/usr/bin/python3
"""A small FTP server for tests and benchmarks (pyftpdlib).

Listens on 127.0.0.1 (port 0 = any free port unless --port), prints
"PORT <n>" as its first line and serves until it is killed. Passive and
active mode (PORT/EPRT back to 127.0.0.1) both work.

  --root DIR          the folder the server shows as "/"
  --user U --password P   an account (default user "test", password "test")
  --anonymous         also allow the login "anonymous"
  --home SUBDIR       the login folder is ROOT/SUBDIR, shown as "/SUBDIR"
                      (e.g. --home home/x: PWD answers "/home/x"); default "/"
  --writable          uploads, folder creation, renames and deletes allowed
  --throttle BPS      data connections send and receive at most BPS bytes/s
  --stall-after N     a data connection sends (RETR, LIST) or takes (STOR)
                      N bytes, then nothing more (it stays open: the
                      client has to give up)
  --log FILE          one line per command, at once: "USER test", "CWD a",
                      "RETR pack.zip", "STOR x.htm", "MKD b", ...
"""

import argparse
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

# The shared module is imported from the source tree: leave no __pycache__ there.
sys.dont_write_bytecode = True
from server_common import LineLog, announce_port, exit_with_parent, login_folder, quiet_logger, serve

quiet_logger("pyftpdlib")

class TestDTPHandler(ThrottledDTPHandler):
    """Sends at most send_rate bytes per second when that is set (the
    base class throttles receiving by read_limit); stops sending after
    stall_after bytes when that is set (the socket stays open)."""
    send_rate = 0
    stall_after = 0

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._stalled = False
        self._resting = False
        self._started = None
        if self.send_rate:
            self.ac_out_buffer_size = max(512, min(65536, self.send_rate // 20))

    def send(self, data):
        if self._stalled or self._resting:
            return 0
        if self.stall_after:
            left = self.stall_after - self.tot_bytes_sent
            if left <= 0:
                self._stall()
                return 0
            data = data[:left]
        if self.send_rate:
            now = time.monotonic()
            if self._started is None:
                self._started = now
            # What the rate allows by now, plus a twentieth of a second;
            # sent in pieces of a twentieth of a second.
            piece = max(1, self.send_rate // 20)
            budget = int((now - self._started) * self.send_rate) \
                + piece - self.tot_bytes_sent
            wanted = min(len(data), piece)
            if budget < wanted:
                self._rest((wanted - budget) / self.send_rate)
                return 0
            data = data[:budget]
        sent = super().send(data)
        if self.stall_after and self.tot_bytes_sent >= self.stall_after:
            self._stall()
        return sent

    def _stall(self):
        self._stalled = True
        # Only a closing client wakes the channel up again.
        self.modify_ioloop_events(self.ioloop.READ)

    def _rest(self, seconds):
        self._resting = True
        self.modify_ioloop_events(self.ioloop.READ)
        self.call_later(max(0.001, seconds), self._wake)

    def _wake(self):
        self._resting = False
        if not self._closed and not self._stalled:
            self.modify_ioloop_events(self.ioloop.READ | self.ioloop.WRITE)

    def initiate_send(self):
        if self._stalled or self._resting:
            return
        super().initiate_send()

    def handle_read(self):
        if self.receive and self.stall_after:
            # An upload: read stall_after bytes, then no more (the client's
            # data waits in the socket buffers, the transfer never ends).
            left = self.stall_after - self.tot_bytes_received
            if left <= 0:
                self._stalled = True
                self.del_channel()
                return
            self.ac_in_buffer_size = max(1, min(65536, left))
        if (self._stalled or self._resting) and not self.receive:
            try:
                if not self.socket.recv(65536):
                    self.handle_close()
            except OSError:
                self.handle_close()
            return
        super().handle_read()

    # The base class binds its own handle_read to this name.
    def handle_read_event(self):
        self.handle_read()

    def handle_timeout(self):
        if self._stalled:
            return  # stay silent until the client gives up
        super().handle_timeout()


class TestFTPHandler(FTPHandler):
    command_log = None
    home_shown = "/"
    banner = "test FTP server ready."
    # A wrong password is answered at once.
    auth_failed_timeout = 0.1

    def pre_process_command(self, line, cmd, arg):
        self.command_log.record(line.strip())
        super().pre_process_command(line, cmd, arg)

    def on_login(self, username):
        if self.home_shown != "/":
            self.fs.cwd = self.home_shown


def main():
    parser = argparse.ArgumentParser(description="test FTP server")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="test")
    parser.add_argument("--password", default="test")
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--home", default="")
    parser.add_argument("--writable", action="store_true")
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--stall-after", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    exit_with_parent()

    root = os.path.abspath(args.root)
    home = login_folder(root, args.home)

    perm = "elradfmwMT" if args.writable else "elr"
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm=perm)
    if args.anonymous:
        authorizer.add_anonymous(root, perm=perm)

    TestDTPHandler.read_limit = args.throttle
    TestDTPHandler.send_rate = args.throttle
    TestDTPHandler.stall_after = args.stall_after

    TestFTPHandler.authorizer = authorizer
    TestFTPHandler.dtp_handler = TestDTPHandler
    TestFTPHandler.command_log = LineLog(args.log)
    TestFTPHandler.home_shown = home
    TestFTPHandler.permit_privileged_ports = False
    TestFTPHandler.use_sendfile = False

    server = FTPServer(("127.0.0.1", args.port), TestFTPHandler)
    server.max_cons = 64
    announce_port(server.address[1])
    serve(lambda: server.serve_forever(handle_exit=True))


if __name__ == "__main__":
    main()
