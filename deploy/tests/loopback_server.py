"""A peer server (node exporter, Prometheus) run by a test on a free loopback port."""

import contextlib
import ctypes
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request


def dieWithParent():
    # The server must not outlive the test, even if the test is killed.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def freePort():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LoopbackServer:
    def __init__(self):
        self.process = None
        self.port = None

    def start(self, argvForPort, readyPath, log):
        """Runs argvForPort(port) until GET readyPath answers with success."""
        for _ in range(5):  # another process may take the port between probe and bind
            self.port = freePort()
            self.process = subprocess.Popen(argvForPort(self.port), stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log, preexec_fn=dieWithParent)
            deadline = time.monotonic() + 30
            while self.process.poll() is None and time.monotonic() < deadline:
                try:
                    self.get(readyPath)
                    return
                except OSError:
                    time.sleep(0.1)
            self.stop()
        raise AssertionError(f"{argvForPort(0)[0]} did not start")

    def get(self, path):
        url = f"http://127.0.0.1:{self.port}{path}"
        with urllib.request.urlopen(url, timeout=10) as response:
            return response.read().decode("utf-8")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@contextlib.contextmanager
def peerLog(path, servers):
    """The log file for the servers' output; its end goes to standard error
    when the block fails, and the servers are stopped when it ends."""
    with open(path, "w") as log:
        try:
            yield log
        except BaseException:
            log.flush()
            with open(path) as f:
                sys.stderr.write(f"{os.path.basename(path)}:\n" + f.read()[-20000:])
            raise
        finally:
            for server in servers:
                server.stop()
