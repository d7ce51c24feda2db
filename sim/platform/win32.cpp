// cxsim's OS calls on Windows (and Wine): Winsock 2.2 with WSAPoll.
// clang-format off
#include <winsock2.h>  // before windows.h
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/os.h"

namespace cxsim::os {
namespace {

SOCKET Native(Socket s) { return static_cast<SOCKET>(s); }
Socket Wide(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

void (*g_onStop)() = nullptr;
SOCKET g_wakeRead = INVALID_SOCKET;
// Read by Wake() from the console's control thread and other threads.
std::atomic<SOCKET> g_wakeWrite{INVALID_SOCKET};
SOCKET g_controlWrite = INVALID_SOCKET;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (g_onStop) g_onStop();
  return TRUE;
}

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}

std::string AddressText(const sockaddr* sa, int length) {
  char host[NI_MAXHOST] = "?";
  char port[NI_MAXSERV] = "0";
  if (::getnameinfo(sa, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return "?";
  if (sa->sa_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}

bool ToEndpoint(const sockaddr_storage& addr, Endpoint& e) {
  e = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    e.family = 4;
    std::memcpy(e.address.data(), &in.sin_addr, 4);
    e.port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    e.family = 6;
    std::memcpy(e.address.data(), &in6.sin6_addr, 16);
    e.port = ntohs(in6.sin6_port);
  }
  return e.family != 0;
}

Io ByteResult(int n, std::size_t& moved, int& error) {
  if (n > 0) {
    moved = static_cast<std::size_t>(n);
    return Io::Done;
  }
  moved = 0;
  if (n == 0) return Io::Closed;
  error = ::WSAGetLastError();
  return error == WSAEWOULDBLOCK ? Io::Again : Io::Failed;
}

int Chunk(std::size_t size) { return static_cast<int>(size > 0x40000000 ? 0x40000000 : size); }

// A connected pair of loopback sockets (Windows has no socketpair): what is
// sent on `write` becomes readable on `read`, which is non-blocking.
bool LoopbackPair(SOCKET& read, SOCKET& write, std::string& error) {
  const SOCKET listener = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  read = write = INVALID_SOCKET;
  if (listener != INVALID_SOCKET && ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    write = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (write != INVALID_SOCKET && ::connect(write, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      read = ::accept(listener, nullptr, nullptr);
  }
  const int lastError = ::WSAGetLastError();
  if (listener != INVALID_SOCKET) ::closesocket(listener);
  if (read == INVALID_SOCKET) {
    if (write != INVALID_SOCKET) ::closesocket(write);
    write = INVALID_SOCKET;
    error = "cannot make a loopback socket pair: " + ErrorText(lastError);
    return false;
  }
  const BOOL one = TRUE;
  ::setsockopt(write, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  SetNonBlocking(read);
  return true;
}

// Copies standard input into the control socket until it ends; closing the
// socket then tells the loop.
DWORD WINAPI CopyControl(void*) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  char buf[4096];
  DWORD n = 0;
  while (in != nullptr && in != INVALID_HANDLE_VALUE && ::ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
    for (DWORD off = 0; off < n;) {
      const int sent = ::send(g_controlWrite, buf + off, static_cast<int>(n - off), 0);
      if (sent <= 0) break;
      off += static_cast<DWORD>(sent);
    }
  }
  ::closesocket(g_controlWrite);
  return 0;
}

}  // namespace

std::string ErrorText(int error) {
  char text[256] = "";
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s.empty() ? "error " + std::to_string(error) : s;
}

bool StartProcess(void (*onStop)(), std::string& error) {
  WSADATA data;
  if (const int rc = ::WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
    error = "cannot start Winsock: " + ErrorText(rc);
    return false;
  }
  g_onStop = onStop;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}

Socket Listen(const std::string& host, uint16_t port, std::string& bound, uint16_t& boundPort, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string portText = std::to_string(port);
  if (::getaddrinfo(host.c_str(), portText.c_str(), &hints, &found) != 0) {
    error = "cannot resolve " + host + ": " + ErrorText(::WSAGetLastError());
    return kNoSocket;
  }
  SOCKET listener = INVALID_SOCKET;
  int lastErr = 0;
  for (addrinfo* a = found; a && listener == INVALID_SOCKET; a = a->ai_next) {
    const SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      lastErr = ::WSAGetLastError();
      continue;
    }
    // Windows' SO_REUSEADDR would let another program take the port too;
    // exclusive use is the default worth having.
    const BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && ::listen(s, SOMAXCONN) == 0) {
      listener = s;
    } else {
      lastErr = ::WSAGetLastError();
      ::closesocket(s);
    }
  }
  ::freeaddrinfo(found);
  if (listener == INVALID_SOCKET) {
    error = "cannot listen on " + host + ":" + portText + ": " + ErrorText(lastErr);
    return kNoSocket;
  }
  SetNonBlocking(listener);
  sockaddr_storage addr{};
  int len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = AddressText(reinterpret_cast<const sockaddr*>(&addr), len);
  boundPort = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
  return Wide(listener);
}

bool PauseListening(Socket& listener, int& error) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  if (::getsockname(Native(listener), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = ::WSAGetLastError();
    return false;
  }
  ::closesocket(Native(listener));
  listener = kNoSocket;
  // Exclusive use as in Listen; while connections taken on the port are
  // still open Windows refuses that, and the port is shared the usual way.
  for (const int option : {SO_EXCLUSIVEADDRUSE, SO_REUSEADDR}) {
    const SOCKET s = ::WSASocketW(addr.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      error = ::WSAGetLastError();
      return false;
    }
    const BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&one), sizeof one);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      SetNonBlocking(s);
      listener = Wide(s);
      return true;
    }
    error = ::WSAGetLastError();
    ::closesocket(s);
  }
  return false;
}

bool ResumeListening(Socket listener, int& error) {
  if (::listen(Native(listener), SOMAXCONN) == 0) return true;
  error = ::WSAGetLastError();
  return false;
}

Io Accept(Socket listener, Socket& accepted, std::string& peer, int& error) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  const SOCKET s = ::accept(Native(listener), reinterpret_cast<sockaddr*>(&addr), &len);
  if (s == INVALID_SOCKET) {
    error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR ? Io::Again : Io::Failed;
  }
  // An accepted socket inherits non-blocking mode; set it anyway, and keep
  // the handle out of child processes.
  SetNonBlocking(s);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  peer = AddressText(reinterpret_cast<const sockaddr*>(&addr), len);
  accepted = Wide(s);
  return Io::Done;
}

Socket Connect(const std::string& host, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string portText = std::to_string(port);
  if (::getaddrinfo(host.c_str(), portText.c_str(), &hints, &found) != 0) {
    error = "cannot resolve server " + host + ": " + ErrorText(::WSAGetLastError());
    return kNoSocket;
  }
  const SOCKET s = ::WSASocketW(found->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  int err = s == INVALID_SOCKET ? ::WSAGetLastError() : 0;
  if (s != INVALID_SOCKET) {
    SetNonBlocking(s);
    if (::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)
      err = ::WSAGetLastError();
  }
  ::freeaddrinfo(found);
  if (err) {
    error = "server " + host + ":" + portText + " cannot be reached: " + ErrorText(err);
    if (s != INVALID_SOCKET) ::closesocket(s);
    return kNoSocket;
  }
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return Wide(s);
}

int ConnectError(Socket s) {
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(Native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    err = ::WSAGetLastError();
  return err;
}

bool Endpoints(Socket s, Endpoint& local, Endpoint& peer) {
  sockaddr_storage a{}, b{};
  int la = sizeof a, lb = sizeof b;
  if (::getsockname(Native(s), reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
      ::getpeername(Native(s), reinterpret_cast<sockaddr*>(&b), &lb) != 0)
    return false;
  const bool known = ToEndpoint(a, local);
  return ToEndpoint(b, peer) && known;
}

std::string EndpointText(const Endpoint& e) {
  sockaddr_storage addr{};
  int length = 0;
  if (e.family == 4) {
    auto& in = reinterpret_cast<sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr, e.address.data(), 4);
    in.sin_port = htons(e.port);
    length = sizeof in;
  } else if (e.family == 6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, e.address.data(), 16);
    in6.sin6_port = htons(e.port);
    length = sizeof in6;
  } else {
    return "?";
  }
  return AddressText(reinterpret_cast<const sockaddr*>(&addr), length);
}

Io Receive(Socket s, uint8_t* data, std::size_t size, std::size_t& received, int& error) {
  return ByteResult(::recv(Native(s), reinterpret_cast<char*>(data), Chunk(size), 0), received, error);
}

Io Send(Socket s, const uint8_t* data, std::size_t size, std::size_t& sent, int& error) {
  return ByteResult(::send(Native(s), reinterpret_cast<const char*>(data), Chunk(size), 0), sent, error);
}

void Close(Socket s) {
  if (s != kNoSocket) ::closesocket(Native(s));
}

bool Poll(std::vector<PollItem>& items, int timeoutMs, int& error) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(items.size());
  for (const PollItem& item : items) {
    WSAPOLLFD fd{};
    fd.fd = Native(item.socket);
    fd.events = static_cast<short>((item.wantRead ? POLLRDNORM : 0) | (item.wantWrite ? POLLWRNORM : 0));
    fds.push_back(fd);
  }
  if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs) == SOCKET_ERROR) {
    for (PollItem& item : items) item.readable = item.writable = false;
    error = ::WSAGetLastError();
    return error == WSAEINTR;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].readable = fds[i].revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL);
    items[i].writable = fds[i].revents & POLLWRNORM;
  }
  return true;
}

Socket OpenWake(std::string& error) {
  SOCKET write = INVALID_SOCKET;
  if (!LoopbackPair(g_wakeRead, write, error)) return kNoSocket;
  SetNonBlocking(write);
  g_wakeWrite = write;
  return Wide(g_wakeRead);
}

void Wake() {
  if (const SOCKET s = g_wakeWrite.load(); s != INVALID_SOCKET) {
    const char byte = 's';
    ::send(s, &byte, 1, 0);
  }
}

void DrainWake() {
  char drain[64];
  while (::recv(g_wakeRead, drain, sizeof drain, 0) > 0) {
  }
}

void CloseWake() {
  if (g_wakeRead != INVALID_SOCKET) ::closesocket(g_wakeRead);
  g_wakeRead = INVALID_SOCKET;
  if (const SOCKET s = g_wakeWrite.exchange(INVALID_SOCKET); s != INVALID_SOCKET) ::closesocket(s);
}

void Shutdown(Socket s) { ::shutdown(Native(s), SD_BOTH); }

// Winsock does not show the peer's window.
bool UntakenBytes(Socket, uint32_t&, std::size_t&) { return false; }

std::string HostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The addresses the machine's name resolves to: Winsock's view of its
// interfaces without the IP helper library.
std::vector<std::string> LocalAddresses() {
  std::vector<std::string> found;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(HostName().c_str(), nullptr, &hints, &list) != 0) return found;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = "";
    if (::getnameinfo(a->ai_addr, static_cast<int>(a->ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      found.emplace_back(text);
  }
  ::freeaddrinfo(list);
  found.emplace_back("127.0.0.1");
  return found;
}

bool WriteOutput(const char* data, std::size_t size, int& error) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !::WriteFile(out, data, chunk, &n, nullptr)) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

Socket OpenControl(std::string& error) {
  SOCKET read = INVALID_SOCKET;
  if (!LoopbackPair(read, g_controlWrite, error)) return kNoSocket;
  // Left running: it may be blocked reading standard input when cxsim
  // stops, and the process's exit ends it.
  const HANDLE thread = ::CreateThread(nullptr, 0, CopyControl, nullptr, 0, nullptr);
  if (!thread) {
    error = "cannot start the standard input thread: " + ErrorText(static_cast<int>(::GetLastError()));
    ::closesocket(read);
    ::closesocket(g_controlWrite);
    return kNoSocket;
  }
  ::CloseHandle(thread);
  return Wide(read);
}

Io ReadControl(Socket control, char* data, std::size_t size, std::size_t& received, int& error) {
  return ByteResult(::recv(Native(control), data, Chunk(size), 0), received, error);
}

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace cxsim::os
