"""Python binding of the cxplugin library, which drives a planetarium's
show-control server.

    import cxplugin

    with cxplugin.connect("127.0.0.1", 6005, name="show") as dome:
        dome.units(angles="degrees", handedness="right")
        sun = dome.object(12)
        sun.position_spherical(45.0, 30.0, 10.0, duration1=2.0)
        print(sun.get_position_spherical())

cxplugin.api is the raw layer: every exported C function under its own name.
The library is found through CXPLUGIN_LIBRARY, else as installed
(libcxplugin.so.3, cxplugin.dll), else in the repository's build tree.
"""

from ._families import Angles, Astro, Attitude, Color, Location, Spherical, Tally, Vector
from ._library import LibraryNotFound
from .dome import (Dome, Object, Objects, Observer, Plugins, Reconnect, Scene, Seats, Show, Sky, System, Units,
                   Version, connect)
from .errors import ConnectError, CxError

__version__ = "3.5"

__all__ = [
    "Angles", "Astro", "Attitude", "Color", "ConnectError", "CxError", "Dome", "LibraryNotFound", "Location",
    "Object", "Objects", "Observer", "Plugins", "Reconnect", "Scene", "Seats", "Show", "Sky", "Spherical", "System",
    "Tally", "Units", "Vector", "Version", "connect",
]
