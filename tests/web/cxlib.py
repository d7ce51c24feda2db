"""The built libcxplugin.so through ctypes, for the tests that drive cxsim
as a show application would. Only the calls the tests use are declared."""
import ctypes
import os

I, D, F, T = ctypes.c_int32, ctypes.c_double, ctypes.c_float, ctypes.c_void_p

# name: argument types (every call returns an int32 result code but the void ones)
SIGNATURES = {
    "CxConnect": (T, I, T),
    "CxDisconnect": (),
    "CxSendCommand": (T,),
    "CxSetAnglesDegrees": (),
    "CxObjectDot": (I, I),
    "CxObjectLight": (I,),
    "CxObjectModel": (I, T),
    "CxObjectSlide": (I, I, I),
    "CxObjectVideo": (I, I, I),
    "CxObjectText": (I, T, I),
    "CxObjectPositionSpherical": (I, D, D, D, I, F, F, F),
    "CxObjectColor": (I, D, D, D, F),
    "CxObjectIntensity": (I, D, F),
    "CxObjectDotscale": (I, D, F),
    "CxObjectDelete": (I,),
    "CxShowOpen": (T,),
    "CxEyeLocation": (D, D, D, D, D, F),
    "CxSceneDate": (I, I, I, I, I, I, F, F, F),
}
VOID = {"CxSetAnglesDegrees"}


def text(s):
    """A NUL-terminated UTF-16 text, as CxChar strings are on Linux."""
    return ctypes.create_string_buffer(s.encode("utf-16-le") + b"\0\0")


class Library:
    def __init__(self, path=None):
        self.dll = ctypes.CDLL(path or os.environ["CX_LIB"])
        self._keep = []
        for name, args in SIGNATURES.items():
            f = getattr(self.dll, name)
            f.argtypes = args
            f.restype = None if name in VOID else I

    def __getattr__(self, name):
        f = getattr(self.dll, name)
        if name not in SIGNATURES:
            raise AttributeError(name + " is not declared in cxlib.SIGNATURES")

        def call(*args):
            converted = [text(a) if isinstance(a, str) else a for a in args]
            self._keep = converted  # texts live until the next call
            return f(*converted)

        return call
