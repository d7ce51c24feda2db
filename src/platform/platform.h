// The platform contract: every operating-system service the library uses, and
// nothing else. One implementation file per platform (posix.cpp, win32.cpp)
// is picked by the build; no other file of the library includes an OS header.
//
// Contract notes:
// - Mutexes are not recursive. Lock and unlock on the same thread.
// - Event is auto-reset: Set() wakes one waiter, or stays set until the next
//   wait if nobody waits. WaitFor may wake early and returns true only when
//   the event was set; callers re-check their own condition.
// - Times are monotonic milliseconds.
// - Socket calls never raise signals. SocketSend completes partial writes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cxplugin.h"

namespace cx::platform {

// ---- time
uint64_t MonotonicMs();
uint64_t MonotonicUs();
// Gives the processor to another ready thread, if any.
void YieldThread();
// Tells the processor that the caller is busy-waiting (a pause hint); it
// keeps the processor.
void CpuRelax();

// ---- locks and events
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock();
  void Unlock();

 private:
  friend class Event;
  alignas(16) unsigned char storage_[64];
};

// A lock for a few hundred nanoseconds of copying, never held across a
// call that may block: taking it free costs one atomic exchange. A waiter
// spins briefly, then gives the processor away between looks.
class SpinLock {
 public:
  void Lock() {
    for (int looks = 0; locked_.exchange(true, std::memory_order_acquire);) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++looks < kSpins)
          CpuRelax();
        else
          YieldThread();
      }
    }
  }
  void Unlock() { locked_.store(false, std::memory_order_release); }

 private:
  static constexpr int kSpins = 100;
  std::atomic<bool> locked_{false};
};

template <typename L>
class BasicLockGuard {
 public:
  explicit BasicLockGuard(L& m) : m_(m) { m_.Lock(); }
  ~BasicLockGuard() { m_.Unlock(); }
  BasicLockGuard(const BasicLockGuard&) = delete;
  BasicLockGuard& operator=(const BasicLockGuard&) = delete;

 private:
  L& m_;
};
using LockGuard = BasicLockGuard<Mutex>;
using SpinLockGuard = BasicLockGuard<SpinLock>;

class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set();
  void Reset();
  // Waits until set or timeoutMs passed; consumes the signal when set.
  bool WaitFor(uint32_t timeoutMs);

 private:
  Mutex mutex_;
  alignas(16) unsigned char cond_[64];
  bool signalled_ = false;
};

// ---- threads
using ThreadId = uint64_t;
struct Thread {
  void* handle = nullptr;
  ThreadId id = 0;
};
// Starts fn(arg) on a new thread of normal priority; false when none started.
bool StartThread(Thread& out, void (*fn)(void*), void* arg);
// Waits up to timeoutMs for the thread to end. Either way the handle is
// released: a thread still running then releases itself when it ends.
// Returns whether it ended in time.
bool JoinThread(Thread& t, uint32_t timeoutMs);
// Lets the thread release itself when it ends.
void DetachThread(Thread& t);
ThreadId CurrentThreadId();

// ---- sockets
using SocketHandle = intptr_t;
constexpr SocketHandle kNoSocket = -1;
// What a receive returns when nothing came within its time.
constexpr int32_t kNothingYet = -2;

// Start and end one user's share of the sockets library (balanced counts).
bool NetStartup();
void NetCleanup();
SocketHandle TcpSocket();
bool SetNoDelay(SocketHandle s);
// Resolves host (narrow text) and gives its first IPv4 address in network
// byte order.
bool ResolveFirstIpv4(const char* host, uint32_t& addressBe);
bool ConnectIpv4(SocketHandle s, uint32_t addressBe, uint16_t port);
// Sends all bytes; returns length on success, a negative value on error.
int32_t SocketSend(SocketHandle s, const void* data, int32_t length);
// Blocking receive: bytes received, 0 when the peer closed, kNothingYet when
// the socket's receive time-out passed, another negative value on error.
int32_t SocketReceive(SocketHandle s, void* buffer, int32_t capacity);
// Gives blocking receives on the socket a time-out (0: none). False where
// the platform cannot time a receive without harm (Windows: a receive that
// timed out leaves the connection in an undefined state); receives then
// keep waiting.
bool SetReceiveTimeout(SocketHandle s, uint32_t timeoutMs);
// Receives what has arrived, waiting for it at most timeoutMs (0: not at
// all): bytes, 0 when the peer closed, kNothingYet when nothing came in
// time, another negative value on error.
int32_t SocketReceiveWithin(SocketHandle s, void* buffer, int32_t capacity, uint32_t timeoutMs);
// Waits up to timeoutMs until bytes can be received, the connection has
// ended or failed, without taking anything: true then, false when the time
// passed first. Every thread waiting so on a socket wakes when bytes
// arrive; one that is slower than another's receive may find them gone.
bool SocketWaitReadable(SocketHandle s, uint32_t timeoutMs);
// Ends both directions without releasing the handle, waking a blocked
// receive or send on another thread.
void SocketShutdown(SocketHandle s);
void SocketClose(SocketHandle s);

// ---- window notifications
// Posts a message to an application window without waiting; a post to a gone
// or full window is lost without notice.
void PostWindowMessage(CxWindow window, uint32_t message, int64_t wParam, int64_t lParam);
struct WindowPost {
  CxWindow window;
  uint32_t message;
  int64_t wParam;
  int64_t lParam;
};
// The same for each post in order, in fewer system calls where the platform
// allows (one for a run of posts to one window).
void PostWindowMessages(const WindowPost* posts, std::size_t count);

// ---- modules
using Module = void*;
Module LoadModule(const CxChar* name);
void UnloadModule(Module m);
void* FindSymbol(Module m, const char* name);
// Looks a name up among the exports of the program's own executable (not
// this library, not other libraries).
void* FindInExecutable(const char* name);
// The module of this library itself.
Module SelfModule();

// ---- files and text
bool FileExists(const CxChar* path);
// Converts a UTF-16 text to the narrow system encoding (UTF-8 on POSIX, the
// ANSI code page on Windows), terminator included. False when it does not fit
// in capacity bytes.
bool Utf16ToNarrow(const CxChar* text, char* out, std::size_t capacity);

}  // namespace cx::platform
