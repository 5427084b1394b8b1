"""What the test servers (update_server.py, ftp_server.py, sftp_server.py)
share: the request log, the quiet library loggers, the login folder, the
"PORT <n>" line and ending together with the test that started them."""

import logging
import os
import sys
import threading
import time


class LineLog:
    """One line per request, written and flushed at once (tests read the
    file while the server runs). No file given: nothing is recorded."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8") if path else None

    def record(self, line):
        if self.file is None:
            return
        with self.lock:
            self.file.write(line + "\n")
            self.file.flush()


def quiet_logger(name):
    """Keeps a library's log lines off stderr."""
    logger = logging.getLogger(name)
    logger.addHandler(logging.NullHandler())
    logger.setLevel(logging.CRITICAL)
    logger.propagate = False


def login_folder(root, home):
    """The login folder as the client sees it ("/" or "/a/b", made of the
    --home value with either separator) and created below root."""
    shown = "/" + "/".join(p for p in home.replace("\\", "/").split("/") if p)
    if shown != "/":
        os.makedirs(os.path.join(root, shown.lstrip("/")), exist_ok=True)
    return shown


def exit_with_parent():
    """Ends the server when the test that started it has gone (a crashed
    test leaves no server behind)."""
    parent = os.getppid()

    def watch():
        while True:
            time.sleep(0.5)
            if os.getppid() != parent:
                os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def announce_port(port):
    """The first line of stdout: the port the tests connect to."""
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def serve(loop):
    """Runs the server's loop until it is killed or interrupted."""
    try:
        loop()
    except KeyboardInterrupt:
        pass
