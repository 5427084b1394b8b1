#!/usr/bin/python3
"""A small read-only SFTP server for tests (paramiko).

Listens on 127.0.0.1 (port 0 = any free port unless --port), prints
"PORT <n>" as its first line and serves until it is killed; every
connection gets a thread of its own.

  --key FILE          ECDSA host key (PEM); made and written when missing
  --user U --password P   the one account (password login only;
                      default user "test", password "test")
  --root DIR          the folder the client sees as "/" (read only)
  --home SUBDIR       the login folder is ROOT/SUBDIR, shown as "/SUBDIR"
                      (e.g. --home home/test: "." is "/home/test");
                      default "/"
  --log FILE          one line per request, at once: "AUTH test ok",
                      "REALPATH .", "STAT /a", "LSTAT /a", "OPENDIR /a",
                      "OPEN /a/pack.zip", "READ /a/pack.zip" (once per open file),
                      "REFUSED <what> <path>" for writes
"""

import argparse
import os
import posixpath
import socket
import sys
import threading

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_NO_SUCH_FILE, SFTP_OK, SFTP_PERMISSION_DENIED

# The shared module is imported from the source tree: leave no __pycache__ there.
sys.dont_write_bytecode = True
from server_common import LineLog, announce_port, exit_with_parent, login_folder, quiet_logger, serve

quiet_logger("paramiko")


class Config:
    root = "/"
    home = "/"
    user = "test"
    password = "test"
    log = LineLog(None)

    @classmethod
    def record(cls, line):
        cls.log.record(line)


def virtual(path):
    """The client's path made absolute and normal ("/" is the root)."""
    if isinstance(path, bytes):
        path = path.decode("utf-8", "replace")
    if not path.startswith("/"):
        path = posixpath.join(Config.home, path)
    path = posixpath.normpath(path)
    if path.startswith("//"):
        path = "/" + path.lstrip("/")
    # normpath keeps "/.." as "/"; nothing climbs above the root.
    return path


def local(path):
    parts = [p for p in virtual(path).split("/") if p and p != ".."]
    return os.path.join(Config.root, *parts)


class ReadHandle(SFTPHandle):
    def __init__(self, path, f):
        super().__init__(0)
        self.path = path
        self.readfile = f
        self.reading = False

    def read(self, offset, length):
        if not self.reading:
            self.reading = True
            Config.record("READ %s" % self.path)
        return super().read(offset, length)

    def stat(self):
        try:
            return SFTPAttributes.from_stat(os.fstat(self.readfile.fileno()))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)


class ReadOnlySFTP(SFTPServerInterface):
    def canonicalize(self, path):
        Config.record("REALPATH %s" % (path.decode() if isinstance(path, bytes) else path))
        return virtual(path)

    def _attributes(self, path, follow):
        full = local(path)
        try:
            st = os.stat(full) if follow else os.lstat(full)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTPAttributes.from_stat(st, posixpath.basename(virtual(path)))

    def stat(self, path):
        Config.record("STAT %s" % virtual(path))
        return self._attributes(path, True)

    def lstat(self, path):
        Config.record("LSTAT %s" % virtual(path))
        return self._attributes(path, False)

    def list_folder(self, path):
        Config.record("OPENDIR %s" % virtual(path))
        full = local(path)
        try:
            names = sorted(os.listdir(full))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        result = []
        for name in names:
            try:
                st = os.lstat(os.path.join(full, name))
            except OSError:
                continue
            result.append(SFTPAttributes.from_stat(st, name))
        return result

    def open(self, path, flags, attr):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_CREAT | os.O_TRUNC | os.O_APPEND):
            Config.record("REFUSED OPEN %s" % virtual(path))
            return SFTP_PERMISSION_DENIED
        Config.record("OPEN %s" % virtual(path))
        full = local(path)
        if os.path.isdir(full):
            return SFTP_PERMISSION_DENIED
        try:
            f = open(full, "rb")
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return ReadHandle(virtual(path), f)

    def _refuse(self, what, path):
        Config.record("REFUSED %s %s" % (what, virtual(path)))
        return SFTP_PERMISSION_DENIED

    def remove(self, path):
        return self._refuse("REMOVE", path)

    def rename(self, oldpath, newpath):
        return self._refuse("RENAME", oldpath)

    def posix_rename(self, oldpath, newpath):
        return self._refuse("RENAME", oldpath)

    def mkdir(self, path, attr):
        return self._refuse("MKDIR", path)

    def rmdir(self, path):
        return self._refuse("RMDIR", path)

    def chattr(self, path, attr):
        return self._refuse("SETSTAT", path)

    def symlink(self, target_path, path):
        return self._refuse("SYMLINK", path)

    def readlink(self, path):
        Config.record("READLINK %s" % virtual(path))
        try:
            return os.readlink(local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)


class PasswordServer(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        ok = username == Config.user and password == Config.password
        Config.record("AUTH %s %s" % (username, "ok" if ok else "refused"))
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_auth_none(self, username):
        return paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_subsystem_request(self, channel, name):
        Config.record("SUBSYSTEM %s" % name)
        return super().check_channel_subsystem_request(channel, name)


def serve_connection(sock, host_key):
    transport = None
    try:
        transport = paramiko.Transport(sock)
        transport.add_server_key(host_key)
        transport.set_subsystem_handler("sftp", SFTPServer, ReadOnlySFTP)
        transport.start_server(server=PasswordServer())
        # The transport's own thread does the work; stay until it ends.
        while transport.is_active():
            transport.join(1.0)
    except Exception:
        pass
    finally:
        if transport is not None:
            transport.close()
        try:
            sock.close()
        except OSError:
            pass


def load_key(path):
    if path and os.path.exists(path):
        return paramiko.ECDSAKey.from_private_key_file(path)
    key = paramiko.ECDSAKey.generate(bits=256)
    if path:
        key.write_private_key_file(path)
    return key


def main():
    parser = argparse.ArgumentParser(description="test SFTP server")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--key")
    parser.add_argument("--user", default="test")
    parser.add_argument("--password", default="test")
    parser.add_argument("--root", required=True)
    parser.add_argument("--home", default="")
    parser.add_argument("--log")
    args = parser.parse_args()
    exit_with_parent()

    Config.root = os.path.abspath(args.root)
    Config.home = login_folder(Config.root, args.home)
    Config.user = args.user
    Config.password = args.password
    Config.log = LineLog(args.log)
    host_key = load_key(args.key)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    announce_port(listener.getsockname()[1])

    def accept_forever():
        while True:
            sock, _ = listener.accept()
            threading.Thread(target=serve_connection, args=(sock, host_key), daemon=True).start()

    serve(accept_forever)


if __name__ == "__main__":
    main()
