// POSIX implementation of the platform contract (Linux and alike).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace cx::platform {

namespace {
pthread_mutex_t* Native(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* NativeCond(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }

timespec DeadlineAfter(clockid_t clock, uint32_t ms) {
  timespec t{};
  clock_gettime(clock, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}
}  // namespace

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void YieldThread() { sched_yield(); }

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

Mutex::Mutex() {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(storage_));
  new (storage_) pthread_mutex_t;
  pthread_mutex_init(Native(storage_), nullptr);
}
Mutex::~Mutex() { pthread_mutex_destroy(Native(storage_)); }
void Mutex::Lock() { pthread_mutex_lock(Native(storage_)); }
void Mutex::Unlock() { pthread_mutex_unlock(Native(storage_)); }

Event::Event() {
  static_assert(sizeof(pthread_cond_t) <= sizeof(cond_));
  new (cond_) pthread_cond_t;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(NativeCond(cond_), &attr);
  pthread_condattr_destroy(&attr);
}
Event::~Event() { pthread_cond_destroy(NativeCond(cond_)); }

void Event::Set() {
  LockGuard g(mutex_);
  signalled_ = true;
  pthread_cond_signal(NativeCond(cond_));
}

void Event::Reset() {
  LockGuard g(mutex_);
  signalled_ = false;
}

bool Event::WaitFor(uint32_t timeoutMs) {
  const timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeoutMs);
  LockGuard g(mutex_);
  while (!signalled_) {
    if (pthread_cond_timedwait(NativeCond(cond_), Native(mutex_.storage_), &deadline) == ETIMEDOUT) break;
  }
  const bool set = signalled_;
  signalled_ = false;
  return set;
}

namespace {
struct Start {
  void (*fn)(void*);
  void* arg;
};
void* Trampoline(void* p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.fn(s.arg);
  return nullptr;
}
}  // namespace

bool StartThread(Thread& out, void (*fn)(void*), void* arg) {
  auto* start = new (std::nothrow) Start{fn, arg};
  if (!start) return false;
  pthread_t t;
  if (pthread_create(&t, nullptr, Trampoline, start) != 0) {
    delete start;
    return false;
  }
  out.handle = reinterpret_cast<void*>(t);
  out.id = static_cast<ThreadId>(t);
  return true;
}

bool JoinThread(Thread& t, uint32_t timeoutMs) {
  if (!t.id) return true;
  const timespec deadline = DeadlineAfter(CLOCK_REALTIME, timeoutMs);
  const bool ended = pthread_timedjoin_np(static_cast<pthread_t>(t.id), nullptr, &deadline) == 0;
  if (!ended) pthread_detach(static_cast<pthread_t>(t.id));
  t = Thread{};
  return ended;
}

void DetachThread(Thread& t) {
  if (!t.id) return;
  pthread_detach(static_cast<pthread_t>(t.id));
  t = Thread{};
}

ThreadId CurrentThreadId() { return static_cast<ThreadId>(pthread_self()); }

bool NetStartup() { return true; }
void NetCleanup() {}

SocketHandle TcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd < 0 ? kNoSocket : fd;
}

bool SetNoDelay(SocketHandle s) {
  const int one = 1;
  return ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool ResolveFirstIpv4(const char* host, uint32_t& addressBe) {
  addrinfo* result = nullptr;
  if (::getaddrinfo(host, nullptr, nullptr, &result) != 0) return false;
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
  ::freeaddrinfo(result);
  return found;
}

bool ConnectIpv4(SocketHandle s, uint32_t addressBe, uint16_t port) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = addressBe;
  int rc;
  do {
    rc = ::connect(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

int32_t SocketSend(SocketHandle s, const void* data, int32_t length) {
  const auto* p = static_cast<const char*>(data);
  int32_t sent = 0;
  while (sent < length) {
    const ssize_t n = ::send(static_cast<int>(s), p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    sent += static_cast<int32_t>(n);
  }
  return sent;
}

int32_t SocketReceive(SocketHandle s, void* buffer, int32_t capacity) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(s), buffer, static_cast<size_t>(capacity), 0);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingYet : -1;
  }
}

bool SetReceiveTimeout(SocketHandle s, uint32_t timeoutMs) {
  timeval t{};
  t.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  t.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000 * 1000);
  return ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0;
}

int32_t SocketReceiveWithin(SocketHandle s, void* buffer, int32_t capacity, uint32_t timeoutMs) {
  if (timeoutMs && !SocketWaitReadable(s, timeoutMs)) return kNothingYet;
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(s), buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingYet : -1;
  }
}

bool SocketWaitReadable(SocketHandle s, uint32_t timeoutMs) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(timeoutMs));
  return ready != 0;  // an error too: the next receive tells it
}

void SocketShutdown(SocketHandle s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }
void SocketClose(SocketHandle s) { ::close(static_cast<int>(s)); }

void PostWindowMessage(CxWindow window, uint32_t message, int64_t wParam, int64_t lParam) {
  const WindowPost post{window, message, wParam, lParam};
  PostWindowMessages(&post, 1);
}

// A run of posts to one window is one sendmmsg of one record each. A record
// the window cannot take is lost, as a single post would be; the rest are
// still tried.
void PostWindowMessages(const WindowPost* posts, std::size_t count) {
  constexpr std::size_t kRun = 64;
  CxWindowMessage records[kRun];
  iovec parts[kRun];
  mmsghdr messages[kRun];
  for (std::size_t i = 0; i < count;) {
    const CxWindow window = posts[i].window;
    std::size_t n = 0;
    while (i + n < count && n < kRun && posts[i + n].window == window) {
      const WindowPost& p = posts[i + n];
      records[n] = CxWindowMessage{p.message, 0, p.wParam, p.lParam};
      parts[n] = iovec{&records[n], sizeof records[n]};
      messages[n] = mmsghdr{};
      messages[n].msg_hdr.msg_iov = &parts[n];
      messages[n].msg_hdr.msg_iovlen = 1;
      ++n;
    }
    i += n;
    if (window == 0) continue;
    for (std::size_t sent = 0; sent < n;) {
      const int k = ::sendmmsg(window, messages + sent, static_cast<unsigned>(n - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      sent += k > 0 ? static_cast<std::size_t>(k) : 1;
    }
  }
}

namespace {
// UTF-16 → UTF-8, lone surrogates as U+FFFD. False when out is too small.
bool Utf16ToUtf8(const CxChar* text, char* out, std::size_t capacity) {
  std::size_t o = 0;
  auto put = [&](uint32_t c) {
    char b[4];
    std::size_t n;
    if (c < 0x80) {
      b[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      b[0] = static_cast<char>(0xC0 | (c >> 6));
      b[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (c >> 12));
      b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<char>(0xF0 | (c >> 18));
      b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    if (o + n >= capacity) return false;
    std::memcpy(out + o, b, n);
    o += n;
    return true;
  };
  if (capacity == 0) return false;
  for (std::size_t i = 0; text && text[i]; ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (!put(c)) return false;
  }
  out[o] = 0;
  return true;
}
}  // namespace

bool Utf16ToNarrow(const CxChar* text, char* out, std::size_t capacity) { return Utf16ToUtf8(text, out, capacity); }

Module LoadModule(const CxChar* name) {
  char path[4096];
  if (!Utf16ToUtf8(name, path, sizeof path)) return nullptr;
  return ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void UnloadModule(Module m) {
  if (m) ::dlclose(m);
}

void* FindSymbol(Module m, const char* name) { return m ? ::dlsym(m, name) : nullptr; }

namespace {
struct MainRange {
  const void* address;
  bool inside;
};
// The first object dl_iterate_phdr reports is the program itself.
int CheckMain(dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<MainRange*>(data);
  const auto a = reinterpret_cast<uintptr_t>(q->address);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    if (a >= lo && a < lo + ph.p_memsz) q->inside = true;
  }
  return 1;  // stop after the program
}
}  // namespace

void* FindInExecutable(const char* name) {
  void* self = ::dlopen(nullptr, RTLD_NOW);
  if (!self) return nullptr;
  void* sym = ::dlsym(self, name);
  ::dlclose(self);
  if (!sym) return nullptr;
  MainRange q{sym, false};
  dl_iterate_phdr(CheckMain, &q);
  return q.inside ? sym : nullptr;
}

// The handle stays valid while loaded, so no extra reference is kept. When
// this code is linked into the program itself, that is the program's handle.
Module SelfModule() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&SelfModule), &info) || !info.dli_fname) return nullptr;
  void* m = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!m) m = ::dlopen(nullptr, RTLD_NOW);
  if (m) ::dlclose(m);
  return m;
}

bool FileExists(const CxChar* path) {
  char narrow[4096];
  if (!Utf16ToUtf8(path, narrow, sizeof narrow)) return false;
  struct stat st{};
  return ::stat(narrow, &st) == 0;
}

}  // namespace cx::platform
