#!/usr/bin/python3
"""A show client for the record and replay tests, driven step by step.

    show_client.py PORT NAME FIRST_OBJECT

It connects through the Python package (the library CXPLUGIN_LIBRARY names),
then reads one step per line on standard input, performs it and prints "ok"
with what it read back, so a test can interleave two clients exactly:

    build        a dot and a text object, coloured, placed and in the scene
    query        reads back the observer, the dot's position and the version
    observer L   sets the observer's latitude to L degrees
    move         moves and fades both objects over 0.2 s
    quit         disconnects and ends
"""
import sys

import cxplugin


def main():
    port, name, first = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    dome = cxplugin.connect("127.0.0.1", port, name=name)
    dome.units(angles="degrees", handedness="right")
    dot, text = dome.object(first), dome.object(first + 1)
    for line in sys.stdin:
        step, *args = line.split()
        said = ""
        if step == "build":
            dot.dot(1)
            text.text(name, 0)
            for o in (dot, text):
                dome.scene.add(o)
            dot.color(100.0, 50.0, 10.0)
            dot.intensity(80.0)
            dot.dotscale(60.0)
            dot.position_spherical(30.0 + first, 40.0, 10.0)
            text.position_spherical(200.0, 15.0 + first / 10, 20.0)
            text.scale(2.0)
        elif step == "query":
            where = dome.observer.get_location()
            p = dot.get_position_spherical()
            said = " latitude=%g azimuth=%g version=%d" % (where.latitude, p.azimuth, dome.system.get_version()[0])
        elif step == "observer":
            dome.observer.location(float(args[0]), 10.0, 0.0, 0.0, 1.0)
        elif step == "move":
            dot.position_spherical(120.0 + first, 25.0, 10.0, duration1=0.2)
            text.color(20.0, 90.0, 40.0, duration=0.2)
            dome.scene.intensity(70.0, duration=0.2)
        elif step == "quit":
            break
        print("ok " + step + said, flush=True)
    dome.close()
    print("ok quit", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
