"""Fixtures: a real cxsim on a free port, fed control lines, and a Dome connected to it."""

from __future__ import annotations

import os
import pathlib
import queue
import subprocess
import sys
import threading
import time
from typing import Callable, Iterator

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "python"))

import cxplugin  # noqa: E402  (from this tree, whatever is installed)

CXSIM = os.environ.get("CXSIM", str(REPOSITORY / "build" / "default" / "sim" / "cxsim"))
TIMEOUT = 5.0


def wait_for(condition: Callable[[], object], timeout: float = TIMEOUT) -> object:
    """Polls condition until it returns something true; fails the test after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {condition}")
        time.sleep(0.01)


class Sim:
    """cxsim as a child process: its port, its control lines, its output lines and its log
    (standard error, passed on to this process's as well)."""

    def __init__(self) -> None:
        self.process = subprocess.Popen([CXSIM, "--port", "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines: queue.Queue[str] = queue.Queue()
        self.log: queue.Queue[str] = queue.Queue()
        self._readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True),
                         threading.Thread(target=self._read, args=(self.process.stderr, self.log, sys.stderr),
                                          daemon=True)]
        for reader in self._readers:
            reader.start()
        first = self.line()
        assert first.startswith("listening on "), first
        self.port = int(first.rsplit(":", 1)[1])

    @staticmethod
    def _read(stream, lines: queue.Queue[str], echo=None) -> None:
        for line in stream:
            lines.put(line.rstrip("\n"))
            if echo is not None:
                echo.write(line)

    def line(self, timeout: float = TIMEOUT) -> str:
        return self.lines.get(timeout=timeout)

    def log_line(self, timeout: float = TIMEOUT) -> str:
        return self.log.get(timeout=timeout)

    def control(self, line: str) -> None:
        assert self.process.stdin is not None
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self) -> None:
        try:
            self.control("quit")
            self.process.wait(timeout=TIMEOUT)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        for reader in self._readers:  # they end with its output, before the test's capture does
            reader.join(TIMEOUT)


@pytest.fixture
def sim() -> Iterator[Sim]:
    if not os.access(CXSIM, os.X_OK):
        pytest.fail(f"cxsim not found at {CXSIM} (build the default preset, or set CXSIM)")
    server = Sim()
    yield server
    server.stop()


@pytest.fixture
def dome(sim: Sim) -> Iterator[cxplugin.Dome]:
    with cxplugin.connect(port=sim.port, name="pytest") as connected:
        # The library's queues outlive a connection: drop what an earlier
        # test's server sent just before it went.
        for _ in (*connected.messages(), *connected.commands()):
            pass
        yield connected
    connected.units(angles="degrees", handedness="right")  # the library's defaults, for the next test
