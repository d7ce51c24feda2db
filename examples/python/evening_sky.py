#!/usr/bin/python3
"""A short show: the sky of an evening, a text that rises into view, a moon
that moves around the dome, and the server's messages as they come.

    evening_sky.py [--host 127.0.0.1] [--port 6005]

Run it against cxsim (cxsim --port 6005) when no dome is at hand.
"""

from __future__ import annotations

import argparse
import datetime
import sys
import threading

import cxplugin

TITLE, MOON = 100, 101


def main() -> int:
    parser = argparse.ArgumentParser(description="A short show against a dome or cxsim.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=6005)
    arguments = parser.parse_args()

    try:
        dome = cxplugin.connect(arguments.host, arguments.port, name="evening sky", reconnect=True)
    except cxplugin.ConnectError as error:
        print(f"evening_sky.py: no dome: {error}", file=sys.stderr)  # names host, port and cause
        return 1

    answered = threading.Event()

    with dome:
        dome.units(angles="degrees", handedness="right")

        @dome.on_message
        def show_message(text: str) -> None:  # runs on the library's receive thread
            print(f"server: {text}")
            answered.set()

        dome.on_disconnect(lambda: print("connection lost; reconnecting"))

        # Observer in Greenwich, the sky at 21:00 UTC on midsummer's day.
        dome.observer.location(51.48, 0.0, 0.0, 0.0, 0.0)
        dome.sky.date(datetime.datetime(2026, 6, 21, 21, 0, tzinfo=datetime.timezone.utc), duration1=5.0)
        print(f"sky date: {dome.sky.get_datetime():%Y-%m-%d %H:%M} UTC")

        # A title that rises from the horizon over three seconds.
        title = dome.object(TITLE)
        title.text("Midsummer Night", 0)
        dome.scene.add(title)
        title.color(100.0, 90.0, 40.0)
        title.position_spherical(180.0, 0.0, 20.0)
        title.position_spherical(180.0, 35.0, 20.0, duration1=3.0)

        # The moon, dimmed over a second, placed and read back, then sent a
        # quarter turn round over ten seconds.
        moon = dome.object(MOON)
        moon.model("models/moon.x")
        dome.scene.add(moon)
        moon.intensity(60.0, duration=1.0)
        moon.position_spherical(90.0, 20.0, 50.0)
        where = moon.get_position_spherical()
        print(f"moon at azimuth {where.azimuth:.1f}, elevation {where.elevation:.1f}, distance {where.distance:.1f}")
        moon.position_spherical(180.0, 20.0, 50.0, duration1=10.0)

        try:
            moon.intensity(150.0)  # not a percentage
        except cxplugin.CxError as error:
            print(f"refused: {error.text} (code {error.code})")

        dome.send("show evening sky started")
        answered.wait(2.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
