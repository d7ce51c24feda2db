#!/usr/bin/python3
"""Object position commands per second from Python, through the raw layer and
through the Pythonic layer, against the same commands from C, in one run.

The three subjects share one connection of one library instance to a
loopback sink (C++, on its own thread), and take turns in short batches; a
batch ends when the sink has every frame of it, so no subject is timed into a
socket buffer alone. Each prints its rate; the ratios end the output.

    bench_position.py [--build build/default] [--seconds 3]
"""

from __future__ import annotations

import argparse
import ctypes
import os
import pathlib
import sys
import time

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
OBJECT = 12
BATCH = 200
GOALS = {"raw": 0.6, "pythonic": 0.4}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=REPOSITORY / "build" / "default")
    parser.add_argument("--seconds", type=float, default=3.0)
    arguments = parser.parse_args()

    # The package must load the very library the C helper links, so that both
    # drive the one connection.
    os.environ["CXPLUGIN_LIBRARY"] = str(arguments.build / "src" / "libcxplugin.so.3")
    sys.path.insert(0, str(REPOSITORY / "python"))
    import cxplugin
    from cxplugin import api

    helper = ctypes.CDLL(str(arguments.build / "python" / "libcxpybench.so"))
    helper.cxpy_sink_wait.argtypes = [ctypes.c_uint64, ctypes.c_int32]
    helper.cxpy_positions.argtypes = [ctypes.c_int32, ctypes.c_int32]
    port = helper.cxpy_sink_start()
    if port == 0:
        print("bench_position.py: the sink could not listen", file=sys.stderr)
        return 1

    with cxplugin.connect(port=port, name="bench") as dome:
        obj = dome.object(OBJECT)
        position = api.CxObjectPosition

        def raw() -> bool:
            for _ in range(BATCH):
                if position(OBJECT, 1.0, 2.0, 3.0, 0, 1.5, 0.0, 0.0):
                    return False
            return True

        def pythonic() -> bool:
            for _ in range(BATCH):
                obj.position(1.0, 2.0, 3.0, duration1=1.5)  # raises on failure
            return True

        def from_c() -> bool:
            return helper.cxpy_positions(OBJECT, BATCH) == BATCH

        subjects = {"C": from_c, "raw": raw, "pythonic": pythonic}
        totals = dict.fromkeys(subjects, 0.0)
        frames = 1  # the connect request
        calls = 0
        end = time.monotonic() + arguments.seconds
        while time.monotonic() < end:
            for name, subject in subjects.items():
                start = time.perf_counter()
                ok = subject()
                frames += BATCH
                ok = ok and helper.cxpy_sink_wait(frames, 5000)
                totals[name] += time.perf_counter() - start
                if not ok:
                    print(f"bench_position.py: a {name} call failed or frames were lost", file=sys.stderr)
                    return 1
            calls += BATCH
    helper.cxpy_sink_stop()

    rates = {name: calls / total for name, total in totals.items()}
    for name, rate in rates.items():
        print(f"{name:>9}: {rate:12.0f} CxObjectPosition calls/s")
    for name, goal in GOALS.items():
        print(f"{name} / C: {rates[name] / rates['C']:.2f} (goal >= {goal})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
