#!/usr/bin/python3
"""Object position commands per second from Python, through the raw layer (on
its compiled call path where there is one, and on ctypes alone), and through
the Pythonic layer, against the same commands from C, in one run.

The subjects share one connection of one library instance to a loopback sink
(C++, on its own thread), and take turns in short batches; a batch ends when
the sink has every frame of it, so no subject is timed into a socket buffer
alone. Each prints its rate; the ratios to C end the output, each with its goal.

    bench_position.py [--build build/default] [--seconds 3]
"""

from __future__ import annotations

import argparse
import ctypes
import os
import pathlib
import sys
import time
import types

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
OBJECT = 12
BATCH = 200
# Subject -> what its ratio to C must reach (None: shown, no goal).
GOALS = {"raw": 0.8, "raw over ctypes": None, "pythonic": 0.4}


def api_over_ctypes(package: object) -> object:
    """A second raw layer, loaded as it loads without the compiled call module; it
    binds the same library file, so it drives the same instance and connection."""
    saved = os.environ.get("CXPLUGIN_CALLS")
    os.environ["CXPLUGIN_CALLS"] = "ctypes"
    try:
        source = pathlib.Path(package.__file__).with_name("api.py")
        module = types.ModuleType("cxplugin._bench_api")
        module.__file__, module.__package__ = str(source), "cxplugin"
        exec(compile(source.read_text(encoding="utf-8"), str(source), "exec"), module.__dict__)
    finally:
        if saved is None:
            del os.environ["CXPLUGIN_CALLS"]
        else:
            os.environ["CXPLUGIN_CALLS"] = saved
    return module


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

        def raw_with(position) -> object:
            def raw() -> bool:
                for _ in range(BATCH):
                    if position(OBJECT, 1.0, 2.0, 3.0, 0, 1.5, 0.0, 0.0):
                        return False
                return True
            return raw

        def pythonic() -> bool:
            for _ in range(BATCH):
                obj.position(1.0, 2.0, 3.0, duration1=1.5)  # raises on failure
            return True

        def from_c() -> bool:
            return helper.cxpy_positions(OBJECT, BATCH) == BATCH

        subjects = {"C": from_c, "raw": raw_with(api.CxObjectPosition),
                    "raw over ctypes": raw_with(api_over_ctypes(cxplugin).CxObjectPosition), "pythonic": pythonic}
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
    labels = {"raw": f"raw layer ({api.CALLS})", "raw over ctypes": "raw layer (ctypes)", "pythonic": "Pythonic layer"}
    for name, goal in GOALS.items():
        print(f"{labels[name]} {rates[name]:.0f} calls/s, C {rates['C']:.0f} calls/s, "
              f"ratio {rates[name] / rates['C']:.2f} ({'no goal' if goal is None else f'goal >= {goal}'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
