#!/usr/bin/env python3
"""Checks the four client ports of a running QOR Server the way an outside
client program sees them: plain sockets, the frame layout and the text
encodings written out here, nothing of the server's own code.

Usage:
  client_check.py --publisher PORT --board PORT --signal PORT --voice PORT
                  [--expect KIND=CMD,CMD,...] ... [--timeout SECONDS]
                  [--host ADDRESS]

For each kind given: a client of another kind is refused (reject reason 0
naming the port of the kind it belongs to); then a client of the right kind
says hello, is accepted, reads until it has seen every expected command, says
goodbye and gets the goodbye reply 0 before the server closes. The publisher
asks for compressed grids and checks that GRID_UPDATE is one whole zlib
stream of the plain text. The board reads its texts in format 1 (Windows-1252),
the others in format 2 (UTF-16LE).

Exit code 0 when every check passed; otherwise 1 and a line starting with
FAIL saying what went wrong.
"""

import socket
import struct
import sys
import time
import zlib

HELLO, ACCEPT, REJECT, GOODBYE, GOODBYE_REPLY = 1, 2, 3, 4, 5
TEXT, BINARY, CLIENT_OPTIONS, KEEP_ALIVE = 49, 50, 52, 65

KINDS = {
    # kind: (client-type code, text format, compression option)
    "publisher": (50, 2, 1),
    "board": (70, 1, None),
    "signal": (60, 2, None),
    "voice": (100, 2, None),
}
# A client type of another kind to try on each port.
FOREIGN = {"publisher": ("board", 71), "board": ("publisher", 51),
           "signal": ("voice", 101), "voice": ("signal", 61)}
DEFAULT_EXPECT = {
    "publisher": ["STATE_UPDATE", "CLOCK_UPDATE", "LAPDATA", "GRID_UPDATE"],
    "board": ["RACESTATE", "RACETIME", "LAPDATA", "RACEDATA"],
    "signal": ["RACE_STATE", "COUNTDOWN"],
    "voice": ["RACESTATE", "LAPDATA"],
}


class CheckFailed(Exception):
    pass


def frame(ptype, payload=b""):
    return struct.pack("<Hhi", 0xA2A0, ptype, len(payload)) + payload


# The server's address: 127.0.0.1 unless --host names another.
HOST = "127.0.0.1"


class Client:
    def __init__(self, port, timeout):
        self.deadline = time.monotonic() + timeout
        self.sock = socket.create_connection((HOST, port), timeout=10)
        self.buf = b""
        self.closed = False
        self.fmt = 2
        self.last_keep_alive = time.monotonic()

    def close(self):
        self.sock.close()

    def send(self, ptype, payload=b""):
        self.sock.sendall(frame(ptype, payload))

    def remaining(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise CheckFailed("timed out")
        return left

    def read_frame(self):
        """The next frame (type, payload), or None once the server closed."""
        while True:
            if len(self.buf) >= 8:
                magic, ptype, length = struct.unpack("<Hhi", self.buf[:8])
                if magic != 0xA2A0:
                    raise CheckFailed("frame without the magic word: %r" % self.buf[:8])
                if length < 0 or length > (1 << 20):
                    raise CheckFailed("frame length %d" % length)
                if len(self.buf) >= 8 + length:
                    payload = self.buf[8:8 + length]
                    self.buf = self.buf[8 + length:]
                    return ptype, payload
            if self.closed:
                if self.buf:
                    raise CheckFailed("connection closed inside a frame")
                return None
            if time.monotonic() - self.last_keep_alive > 5:
                self.send(KEEP_ALIVE)
                self.last_keep_alive = time.monotonic()
            self.sock.settimeout(min(self.remaining(), 1.0))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                data = b""
            if not data:
                self.closed = True
            self.buf += data

    def decode(self, payload):
        """(text, compressed) of a text payload."""
        if len(payload) >= 2 and payload[0] & 0x0F == 8 and ((payload[0] << 8) | payload[1]) % 31 == 0:
            d = zlib.decompressobj()
            try:
                plain = d.decompress(payload) + d.flush()
            except zlib.error as e:
                raise CheckFailed("broken zlib stream: %s" % e)
            if not d.eof or d.unused_data:
                raise CheckFailed("zlib stream not whole or followed by %d bytes" % len(d.unused_data))
            return plain.decode("utf-16-le"), True
        if self.fmt == 1:
            return payload.decode("cp1252", errors="replace"), False
        if len(payload) % 2:
            raise CheckFailed("UTF-16 text of odd length %d" % len(payload))
        return payload.decode("utf-16-le"), False

    def hello(self, code, fmt):
        self.fmt = fmt
        self.send(HELLO, struct.pack("<Hhh", code, fmt, 0))
        while True:
            f = self.read_frame()
            if f is None:
                raise CheckFailed("closed before answering the hello")
            if f[0] != KEEP_ALIVE:
                return f


def parse(text):
    if not text.endswith("\r\n"):
        raise CheckFailed("text without CR LF at its end: %r" % text[-20:])
    pairs = []
    for piece in text[:-2].split("|")[:-1]:
        if "=" not in piece:
            raise CheckFailed("piece without '=': %r" % piece)
        key, value = piece.split("=", 1)
        pairs.append((key, value))
    if text[:-2].split("|")[-1]:
        raise CheckFailed("text not ending in '|' CR LF: %r" % text[-20:])
    if len(pairs) < 2 or pairs[0][0] != "@MessageId" or pairs[1][0] != "Command":
        raise CheckFailed("message not starting with @MessageId and Command: %r" % text[:60])
    return pairs


def check_reject(kind, ports, timeout):
    other, code = FOREIGN[kind]
    c = Client(ports[kind], timeout)
    try:
        ptype, payload = c.hello(code, 2)
        if ptype != REJECT or len(payload) != 8:
            raise CheckFailed("%s: hello with code %d got packet %d (%d bytes), not a reject"
                              % (kind, code, ptype, len(payload)))
        reason, constant, port = struct.unpack("<HHI", payload)
        if (reason, constant, port) != (0, 2, ports.get(other, port)):
            raise CheckFailed("%s: reject of code %d reads reason %d, %d, port %d; expected 0, 2, port %d"
                              % (kind, code, reason, constant, port, ports.get(other, port)))
        while c.read_frame() is not None:
            pass
    finally:
        c.close()
    print("OK %s: code %d refused, port %d named" % (kind, code, port))


def check_kind(kind, port, expected, timeout):
    code, fmt, compression = KINDS[kind]
    c = Client(port, timeout)
    try:
        if compression is not None:
            # The options go first, so that the first grid is already compressed.
            c.send(CLIENT_OPTIONS, struct.pack("<BBBHBI", 0, 0, 0, 0, compression, 0))
        ptype, payload = c.hello(code, fmt)
        if ptype != ACCEPT or payload:
            raise CheckFailed("%s: hello with code %d got packet %d (%d bytes), not an accept"
                              % (kind, code, ptype, len(payload)))
        missing = list(expected)
        last_id = 0
        seen = []
        while missing:
            try:
                f = c.read_frame()
            except CheckFailed as e:
                raise CheckFailed("%s: %s; still waiting for %s (seen: %s)"
                                  % (kind, e, ", ".join(missing), ", ".join(seen)))
            if f is None:
                raise CheckFailed("%s: closed by the server; still waiting for %s" % (kind, ", ".join(missing)))
            if f[0] != TEXT:
                continue
            text, compressed = c.decode(f[1])
            pairs = parse(text)
            msg_id = int(pairs[0][1])
            if msg_id <= last_id:
                raise CheckFailed("%s: message id %d after %d" % (kind, msg_id, last_id))
            last_id = msg_id
            command = pairs[1][1]
            seen.append(command)
            if kind == "publisher" and command == "GRID_UPDATE":
                if compression == 1 and not compressed:
                    raise CheckFailed("publisher: GRID_UPDATE not compressed for option 1")
                count = dict(pairs).get("RecordCount")
                if count is None or not count.lstrip("-").isdigit():
                    raise CheckFailed("publisher: GRID_UPDATE without RecordCount")
            elif compressed:
                raise CheckFailed("%s: %s came compressed" % (kind, command))
            if command in missing:
                missing.remove(command)
        c.send(GOODBYE)
        while True:
            f = c.read_frame()
            if f is None:
                raise CheckFailed("%s: closed without a goodbye reply" % kind)
            if f[0] == GOODBYE_REPLY:
                if len(f[1]) < 2 or struct.unpack("<H", f[1][:2])[0] != 0:
                    raise CheckFailed("%s: goodbye reply %r, expected 0" % (kind, f[1]))
                break
        while c.read_frame() is not None:
            pass
    finally:
        c.close()
    print("OK %s: accepted, got %s, goodbye answered" % (kind, ", ".join(seen)))


def main(argv):
    global HOST
    ports, expect, timeout = {}, {}, 30.0
    i = 1
    while i < len(argv):
        arg = argv[i]
        if i + 1 >= len(argv):
            print("FAIL: %s needs a value" % arg)
            return 2
        value = argv[i + 1]
        i += 2
        if arg[2:] in KINDS and arg.startswith("--"):
            ports[arg[2:]] = int(value)
        elif arg == "--expect":
            kind, _, commands = value.partition("=")
            expect[kind] = [c for c in commands.split(",") if c]
        elif arg == "--timeout":
            timeout = float(value)
        elif arg == "--host":
            HOST = value
        else:
            print("FAIL: unknown argument %s" % arg)
            return 2
    if not ports:
        print(__doc__)
        return 2
    try:
        for kind in KINDS:
            if kind not in ports:
                continue
            check_reject(kind, ports, timeout)
            check_kind(kind, ports[kind], expect.get(kind, DEFAULT_EXPECT[kind]), timeout)
    except CheckFailed as e:
        print("FAIL: %s" % e)
        return 1
    except OSError as e:
        print("FAIL: socket error: %s" % e)
        return 1
    print("ALL OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
