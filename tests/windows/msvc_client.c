/*
 * A program of the Microsoft toolchain's kind, linked through cxplugin.lib:
 * compiled for *-pc-windows-msvc with no C library (only cxplugin.h and the
 * compiler's own freestanding headers), linked by a Microsoft-compatible
 * linker with no default libraries, its own entry point and kernel32 for
 * output and exit. Against a running cxsim it calls plain and decorated
 * exports with doubles and floats on the stack and checks what comes back.
 *
 *   msvc_client PORT
 *
 * Prints one line per check; the last line says whether all passed.
 */
#include <cxplugin.h>

/* kernel32, declared here: there are no Windows headers on this target. */
#define WINAPI __stdcall
typedef void *Handle;
__declspec(dllimport) Handle WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int WINAPI WriteFile(Handle file, const void *data, unsigned long size, unsigned long *written,
                                           void *overlapped);
__declspec(dllimport) const char *WINAPI GetCommandLineA(void);
__declspec(dllimport) void WINAPI Sleep(unsigned long ms);
__declspec(dllimport) __declspec(noreturn) void WINAPI ExitProcess(unsigned int code);

/* The compiler marks every program using floating point with this symbol;
 * the C runtime that would define it is not linked. */
int _fltused = 0;

#define STD_OUTPUT ((unsigned long)-11)
enum { kPatienceMs = 5000 };

static int failures;

static unsigned long Length(const char *text) {
  unsigned long n = 0;
  while (text[n]) ++n;
  return n;
}

static void Print(const char *text) {
  unsigned long written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT), text, Length(text), &written, 0);
}

static void Check(int ok, const char *what) {
  Print(ok ? "ok   " : "FAIL ");
  Print(what);
  Print("\n");
  if (!ok) ++failures;
}

static int SameText(const CxChar *a, const CxChar *b) {
  if (!a || !b) return 0;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

static int Near(double a, double b) { return a - b < 1e-9 && b - a < 1e-9; }

/* The last word of the command line, as a port number. */
static int32_t PortArgument(void) {
  const char *line = GetCommandLineA();
  const char *word = line;
  for (const char *p = line; *p; ++p)
    if (*p == ' ' && p[1] && p[1] != ' ') word = p + 1;
  int32_t port = 0;
  for (; *word >= '0' && *word <= '9'; ++word) port = port * 10 + (*word - '0');
  return port;
}

/* Volatile, so the compiler cannot fold the calls' arguments into anything
 * but what a caller of the header passes. */
static volatile float kZeroF = 0.0f, kHalfF = 0.5f;

static void Run(void) {
  const int32_t port = PortArgument();
  Check(port > 0, "a port on the command line");

  /* Plain exports: CxConnect is _CxConnect@12 to the compiler. */
  Check(CxConnect(L"127.0.0.1", port, L"wine client") == 0, "CxConnect (plain export)");
  Check(CxObjectAdd(1, 12) == 0, "CxObjectAdd (plain export)");
  Check(CxObjectPosition(12, 1.5, -2.25, 3.0, 7, kZeroF, kZeroF, kZeroF) == 0,
        "CxObjectPosition: doubles and floats on the stack");
  /* Decorated exports: the DLL exports _CxObjectDotscale@16 and so on. */
  Check(CxObjectDotscale(12, 40.0, kHalfF) == 0, "CxObjectDotscale (decorated export)");
  Check(CxEyeLocation(48.5, -123.25, 1000.0, 15.0, -8.0, kZeroF) == 0, "CxEyeLocation (decorated export)");
  Check(CxObjectPosition(5000, 0.0, 0.0, 0.0, 0, kZeroF, kZeroF, kZeroF) == CX_ERR_OBJECT_NOT_VALID,
        "CxObjectPosition refuses object 5000");
  Check(SameText(CxGetErrorString(CX_ERR_OBJECT_NOT_VALID), L"Object not valid"), "CxGetErrorString");

  double x = 0, y = 0, z = 0;
  Check(CxObjectGetPosition(12, &x, &y, &z) == 0 && x == 1.5 && y == -2.25 && z == 3.0,
        "CxObjectGetPosition reads the position back");
  double lat = 0, lon = 0, third = 0, fourth = 0, zone = 0;
  Check(CxEyeGetLocation(&lat, &lon, &third, &fourth, &zone) == 0 && Near(lat, 48.5) && Near(lon, -123.25) &&
            third == 1000.0 && Near(fourth, 15.0) && zone == -8.0,
        "CxEyeGetLocation (decorated export) reads the location back");

  Check(CxSendCommand(L"hello from Windows") == 0, "CxSendCommand");
  const CxChar *text = 0;
  for (int waited = 0; !(text = CxGetMessage()) && waited < kPatienceMs; waited += 10) Sleep(10);
  Check(SameText(text, L"hello from Windows"), "the free text comes back as a system message");
  Check(CxDisconnect() == 0, "CxDisconnect");
}

void Start(void) {
  Run();
  Print(failures ? "msvc_client: FAILED\n" : "msvc_client: all checks passed\n");
  ExitProcess(failures ? 1 : 0);
}
