"""cxsim started with its HTTP side on free ports, and the library connected
to it. CXSIM and CX_LIB name the built programs (CTest sets them)."""
import http.client
import os
import re
import subprocess
import threading
import time

import pytest

from cxlib import Library


class Sim:
    def __init__(self, *extra):
        self.proc = subprocess.Popen(
            [os.environ["CXSIM"], "--port", "0", "--http", "0", *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = []
        self.port = self.http_port = None
        deadline = time.monotonic() + 10
        while (self.port is None or self.http_port is None) and time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            if m := re.match(r"listening on [^ ]+:(\d+)$", line.strip()):
                self.port = int(m.group(1))
            if m := re.match(r"dome page at (http://[^ ]+:(\d+)/)$", line.strip()):
                self.url, self.http_port = m.group(1), int(m.group(2))
        if self.port is None or self.http_port is None:
            self.stop()
            raise RuntimeError("cxsim did not announce its ports")
        self.host = b"127.0.0.1:%d" % self.http_port  # what a browser sends as Host
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def get(self, path, method="GET", headers=None, timeout=5):
        conn = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=timeout)
        try:
            conn.request(method, path, headers=headers or {})
            response = conn.getresponse()
            return response.status, response.getheader("Content-Type", ""), response.read()
        finally:
            conn.close()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.control("quit")
                self.proc.wait(5)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


@pytest.fixture(scope="session")
def sim():
    s = Sim()
    yield s
    s.stop()
    assert s.proc.returncode == 0


@pytest.fixture(scope="session")
def lib(sim):
    library = Library()
    library.CxSetAnglesDegrees()
    assert library.CxConnect("127.0.0.1", sim.port, "web test") == 0
    yield library
    library.CxDisconnect()


def wait_until(predicate, timeout=2.0, step=0.01):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()
