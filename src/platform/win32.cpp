// Win32 implementation of the platform contract (Windows and Wine).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <process.h>

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace cx::platform {

namespace {
CRITICAL_SECTION* Native(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
HANDLE* NativeEvent(unsigned char* storage) { return reinterpret_cast<HANDLE*>(storage); }

uint64_t CounterFrequency() {
  static const uint64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
  }();
  return frequency;
}

uint64_t CounterNow() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<uint64_t>(c.QuadPart);
}

// The counter split into whole seconds and the rest, so the product never
// overflows whatever the frequency.
uint64_t CounterIn(uint64_t unitsPerSecond) {
  const uint64_t f = CounterFrequency();
  const uint64_t c = CounterNow();
  return c / f * unitsPerSecond + c % f * unitsPerSecond / f;
}

// This library's module, remembered when it is attached to a process.
HMODULE attachedModule = nullptr;
}  // namespace

uint64_t MonotonicMs() { return CounterIn(1000); }
uint64_t MonotonicUs() { return CounterIn(1000000); }

void YieldThread() { SwitchToThread(); }
void CpuRelax() { YieldProcessor(); }

Mutex::Mutex() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_));
  new (storage_) CRITICAL_SECTION;
  InitializeCriticalSection(Native(storage_));
}
Mutex::~Mutex() { DeleteCriticalSection(Native(storage_)); }
void Mutex::Lock() { EnterCriticalSection(Native(storage_)); }
void Mutex::Unlock() { LeaveCriticalSection(Native(storage_)); }

// A kernel auto-reset event: the contract's semantics exactly, so the
// mutex and flag of the portable layout stay unused here.
Event::Event() {
  static_assert(sizeof(HANDLE) <= sizeof(cond_));
  *NativeEvent(cond_) = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}
Event::~Event() {
  if (*NativeEvent(cond_)) CloseHandle(*NativeEvent(cond_));
}
void Event::Set() { SetEvent(*NativeEvent(cond_)); }
void Event::Reset() { ResetEvent(*NativeEvent(cond_)); }
bool Event::WaitFor(uint32_t timeoutMs) {
  return WaitForSingleObject(*NativeEvent(cond_), timeoutMs) == WAIT_OBJECT_0;
}

namespace {
struct Start {
  void (*fn)(void*);
  void* arg;
};
unsigned __stdcall Trampoline(void* p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.fn(s.arg);
  return 0;
}
}  // namespace

bool StartThread(Thread& out, void (*fn)(void*), void* arg) {
  auto* start = new (std::nothrow) Start{fn, arg};
  if (!start) return false;
  unsigned id = 0;
  const uintptr_t h = _beginthreadex(nullptr, 0, Trampoline, start, 0, &id);
  if (!h) {
    delete start;
    return false;
  }
  out.handle = reinterpret_cast<void*>(h);
  out.id = id;
  return true;
}

// Closing the handle of a running thread does not stop it: it runs on and
// its resources go when it ends.
bool JoinThread(Thread& t, uint32_t timeoutMs) {
  if (!t.handle) return true;
  const bool ended = WaitForSingleObject(static_cast<HANDLE>(t.handle), timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(static_cast<HANDLE>(t.handle));
  t = Thread{};
  return ended;
}

void DetachThread(Thread& t) {
  if (!t.handle) return;
  CloseHandle(static_cast<HANDLE>(t.handle));
  t = Thread{};
}

ThreadId CurrentThreadId() { return GetCurrentThreadId(); }

bool NetStartup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
void NetCleanup() { WSACleanup(); }

SocketHandle TcpSocket() {
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

bool SetNoDelay(SocketHandle s) {
  const BOOL one = TRUE;
  return setsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                    sizeof one) == 0;
}

bool ResolveFirstIpv4(const char* host, uint32_t& addressBe) {
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, nullptr, &result) != 0) return false;
  bool found = false;
  for (addrinfo* a = result; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      sockaddr_in sin;
      std::memcpy(&sin, a->ai_addr, sizeof sin);
      addressBe = sin.sin_addr.s_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(result);
  return found;
}

bool ConnectIpv4(SocketHandle s, uint32_t addressBe, uint16_t port) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = addressBe;
  return connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0;
}

int32_t SocketSend(SocketHandle s, const void* data, int32_t length) {
  const auto* p = static_cast<const char*>(data);
  int32_t sent = 0;
  while (sent < length) {
    const int n = send(static_cast<SOCKET>(s), p + sent, length - sent, 0);
    if (n == SOCKET_ERROR) return -1;
    sent += n;
  }
  return sent;
}

int32_t SocketReceive(SocketHandle s, void* buffer, int32_t capacity) {
  const int n = recv(static_cast<SOCKET>(s), static_cast<char*>(buffer), capacity, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool SetReceiveTimeout(SocketHandle, uint32_t) { return false; }

bool SocketWaitReadable(SocketHandle s, uint32_t timeoutMs) {
  WSAPOLLFD p{static_cast<SOCKET>(s), POLLRDNORM, 0};
  return WSAPoll(&p, 1, static_cast<INT>(timeoutMs)) != 0;  // an error too: the next receive tells it
}

// The socket stays blocking (another thread may wait on it): a receive
// after a poll that found bytes, the end or an error returns at once.
int32_t SocketReceiveWithin(SocketHandle s, void* buffer, int32_t capacity, uint32_t timeoutMs) {
  if (!SocketWaitReadable(s, timeoutMs)) return kNothingYet;
  const int n = recv(static_cast<SOCKET>(s), static_cast<char*>(buffer), capacity, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

// A shutdown alone does not end a receive already blocked on another
// thread; cancelling the socket's pending operations does.
void SocketShutdown(SocketHandle s) {
  shutdown(static_cast<SOCKET>(s), SD_BOTH);
  CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}
void SocketClose(SocketHandle s) { closesocket(static_cast<SOCKET>(s)); }

void PostWindowMessage(CxWindow window, uint32_t message, int64_t wParam, int64_t lParam) {
  if (!window) return;
  PostMessageW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

void PostWindowMessages(const WindowPost* posts, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    PostWindowMessage(posts[i].window, posts[i].message, posts[i].wParam, posts[i].lParam);
}

Module LoadModule(const CxChar* name) { return name ? LoadLibraryW(name) : nullptr; }

void UnloadModule(Module m) {
  if (m) FreeLibrary(static_cast<HMODULE>(m));
}

void* FindSymbol(Module m, const char* name) {
  return m ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m), name)) : nullptr;
}

void* FindInExecutable(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name));
}

// When this code is linked into the program itself there is no attach: the
// module holding this function is then the program.
Module SelfModule() {
  if (attachedModule) return attachedModule;
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&SelfModule), &m);
  return m;
}

bool FileExists(const CxChar* path) { return path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool Utf16ToNarrow(const CxChar* text, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  if (!text || !*text) {
    out[0] = 0;
    return true;
  }
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, static_cast<int>(capacity), nullptr, nullptr);
  return n > 0;
}

}  // namespace cx::platform

// Remembers the module handle; every attach and detach succeeds.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) cx::platform::attachedModule = instance;
  return TRUE;
}
