/*
 * A Windows application of cxplugin.dll, linked through its import library,
 * against a running cxsim: connects, sends commands (plain and decorated
 * exports, double arguments on the callee-cleans stack), reads state back,
 * and receives a system message and the disconnect as window messages posted
 * to a real window of its own.
 *
 *   dll_client PORT
 *
 * Prints one line per check and exits 0 when every check passed.
 */
#include <windows.h>

#include <cxplugin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

enum { kMsgDisconnect = WM_APP + 24, kMsgMessage = WM_APP + 25, kPatienceMs = 5000 };

static int failures;
static volatile LONG messageCallbacks;

static void Check(int ok, const char *what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  fflush(stdout);
  if (!ok) ++failures;
}

/* Runs on the library's receive thread. */
static void CXCALLBACK OnMessage(void) { InterlockedIncrement(&messageCallbacks); }

/* Waits until the callback count reaches at least `count`: the library posts
 * the window message before it calls the callback, so the message may come
 * first. */
static int WaitForCallbacks(LONG count) {
  const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
  while (InterlockedCompareExchange(&messageCallbacks, 0, 0) < count) {
    if (GetTickCount64() >= deadline) return 0;
    Sleep(1);
  }
  return 1;
}

/* Pumps the window's messages until one with the identifier arrives. */
static int WaitForWindowMessage(HWND window, UINT wanted, MSG *out) {
  const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
  for (;;) {
    while (PeekMessageW(out, window, 0, 0, PM_REMOVE)) {
      if (out->message == wanted) return 1;
      DispatchMessageW(out);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return 0;
    MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)(deadline - now), QS_ALLINPUT);
  }
}

static HWND MakeWindow(void) {
  WNDCLASSW wc;
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.lpszClassName = L"CxDllClient";
  if (!RegisterClassW(&wc)) return NULL;
  return CreateWindowExW(0, wc.lpszClassName, L"cxplugin client", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, 200, 100, NULL, NULL, wc.hInstance, NULL);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dll_client PORT\n");
    return 2;
  }
  const int32_t port = atoi(argv[1]);
  HWND window = MakeWindow();
  Check(window != NULL, "a window of our own");
  if (!window) return 1;

  Check(CxConnect(L"127.0.0.1", port, L"wine client") == 0, "CxConnect to cxsim");
  Check(CxNotifyOnMessage(window, kMsgMessage) == 0, "CxNotifyOnMessage");
  Check(CxNotifyOnDisconnect(window, kMsgDisconnect) == 0, "CxNotifyOnDisconnect");
  Check(CxCallbackOnMessage(OnMessage) == 0, "CxCallbackOnMessage");

  /* Commands through plain and decorated exports, with doubles and floats on
   * the callee-cleans stack; cxsim's trace shows what arrived. */
  Check(CxObjectAdd(1, 12) == 0, "CxObjectAdd");
  Check(CxObjectPosition(12, 1.5, -2.25, 3.0, 7, 0.0f, 0.0f, 0.0f) == 0, "CxObjectPosition");
  Check(CxObjectDotscale(12, 40.0, 0.5f) == 0, "CxObjectDotscale (decorated export)");
  Check(CxEyeLocation(48.5, -123.25, 1000.0, 15.0, -8.0, 0.0f) == 0, "CxEyeLocation (decorated export)");
  Check(CxObjectPosition(5000, 0.0, 0.0, 0.0, 0, 0.0f, 0.0f, 0.0f) == CX_ERR_OBJECT_NOT_VALID,
        "CxObjectPosition refuses object 5000");
  Check(wcscmp(CxGetErrorString(CX_ERR_OBJECT_NOT_VALID), L"Object not valid") == 0, "CxGetErrorString");

  /* Queries: the state set above comes back in the caller's units. */
  double x = 0, y = 0, z = 0;
  Check(CxObjectGetPosition(12, &x, &y, &z) == 0 && x == 1.5 && y == -2.25 && z == 3.0, "CxObjectGetPosition");
  double lat = 0, lon = 0, third = 0, fourth = 0, zone = 0;
  Check(CxEyeGetLocation(&lat, &lon, &third, &fourth, &zone) == 0 && fabs(lat - 48.5) < 1e-9 &&
            fabs(lon + 123.25) < 1e-9 && third == 1000.0 && fabs(fourth - 15.0) < 1e-9 && zone == -8.0,
        "CxEyeGetLocation (decorated export)");
  unsigned char version[CX_VERSION_INFO_BYTES] = {0};
  Check(CxSystemGetVersion(version) == 0 && (version[0] | version[1] << 8) != 0, "CxSystemGetVersion");

  /* Free text comes back as a system message: posted to the window, then
   * fetched; the callback ran too. */
  MSG msg;
  Check(CxSendCommand(L"hello from Windows") == 0, "CxSendCommand");
  Check(WaitForWindowMessage(window, kMsgMessage, &msg) && msg.wParam == 0 && msg.lParam == 0,
        "system message announced to the window");
  const CxChar *text = CxGetMessage();
  Check(text && wcscmp(text, L"hello from Windows") == 0, "CxGetMessage gives the text");
  Check(WaitForCallbacks(1), "message callback called");

  Check(CxDisconnect() == 0, "CxDisconnect");
  Check(WaitForWindowMessage(window, kMsgDisconnect, &msg), "disconnect announced to the window");

  DestroyWindow(window);
  printf("%s\n", failures ? "dll_client: FAILED" : "dll_client: all checks passed");
  return failures ? 1 : 0;
}
