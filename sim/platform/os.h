// cxsim's operating-system calls: listening and client sockets, a readiness
// wait over several of them, standard input as one more readable source,
// and stop requests. One implementation file per platform (posix.cpp,
// win32.cpp), picked by the build; the server itself has no #ifdef.
//
// Contract:
// - A Socket is a POSIX descriptor or a Winsock SOCKET, widened; kNoSocket
//   is never a valid one. Every socket handed out is non-blocking and not
//   inherited by child processes.
// - Calls interrupted by a signal are retried inside, never reported.
// - Sending to a peer that has gone fails with Io::Failed; it never ends
//   the process.
// - Errors are the platform's own numbers (errno, WSAGetLastError()); only
//   ErrorText() interprets them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Format checking for printf-like functions, matching the C library's
// printf (mingw-w64's is checked as gnu_printf, not as Microsoft's).
#if defined(__MINGW_PRINTF_FORMAT)
#define CXSIM_PRINTF(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define CXSIM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace cxsim::os {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

enum class Io {
  Done,    // some bytes moved (or a connection accepted)
  Again,   // nothing to do now; wait for readiness
  Closed,  // the peer closed (receive) or standard input ended
  Failed,  // error holds the reason
};

std::string ErrorText(int error);

// Starts the socket layer and routes stop requests (SIGINT and SIGTERM; on
// Windows the console's Ctrl+C, Ctrl+Break and close) to onStop, which must
// be async-signal-safe. Standard output is made byte-exact (no newline
// translation), so every platform prints the same lines. False: error set.
bool StartProcess(void (*onStop)(), std::string& error);

// Listens on the first address HOST:PORT resolves to that can be bound;
// `bound` is its "HOST:PORT" (IPv6 as "[HOST]:PORT") and `boundPort` its
// port, port 0 resolved.
Socket Listen(const std::string& host, uint16_t port, std::string& bound, uint16_t& boundPort, std::string& error);

// Stops a listener from Listen taking connections while keeping its
// address: it is replaced by a socket bound there that does not listen, so
// connection attempts are refused and those not yet taken are reset.
// ResumeListening makes it listen again. False: error set; a listener whose
// pause failed is closed (kNoSocket).
bool PauseListening(Socket& listener, int& error);
bool ResumeListening(Socket listener, int& error);

// Takes one pending connection, with TCP_NODELAY set; `peer` as in Listen.
// Io::Again when none is pending (or it vanished before it was taken).
Io Accept(Socket listener, Socket& accepted, std::string& peer, int& error);

// Starts a connection to the first address HOST:PORT resolves to, with
// TCP_NODELAY set; it completes in the background: the socket polls
// writable (or readable, when it failed), then ConnectError tells.
// kNoSocket when it cannot even be started: error set.
Socket Connect(const std::string& host, uint16_t port, std::string& error);
// 0 once the connection started by Connect is up, else why it failed.
int ConnectError(Socket s);

// A socket address as raw bytes, for recordings of the link.
struct Endpoint {
  int family = 0;                     // 4 or 6; 0 unknown
  std::array<uint8_t, 16> address{};  // network order; the first 4 for IPv4
  uint16_t port = 0;
};
// The two ends of a connected socket; false when either cannot be told.
bool Endpoints(Socket s, Endpoint& local, Endpoint& peer);
// "HOST:PORT" as Listen and Accept write addresses ("?" for family 0).
std::string EndpointText(const Endpoint& e);

Io Receive(Socket s, uint8_t* data, std::size_t size, std::size_t& received, int& error);
Io Send(Socket s, const uint8_t* data, std::size_t size, std::size_t& sent, int& error);
void Close(Socket s);
// Ends both directions of a connected socket without closing it: whoever
// owns it sees the peer gone at its next read or write. Safe from any
// thread while the owner keeps the socket open.
void Shutdown(Socket s);

// What a TCP connection's peer has not yet taken of what was sent: the
// bytes waiting in this side's send queue, plus how far the receive window
// the peer last advertised is below the largest it advertised before (which
// its receiver holds unread). `largestWindow` carries that largest from
// call to call, 0 at first. False where the platform cannot tell.
bool UntakenBytes(Socket s, uint32_t& largestWindow, std::size_t& untaken);

// This machine's name, and the addresses of its network interfaces as text
// (IPv6 without brackets), loopback ones included; empty where unknown.
std::string HostName();
std::vector<std::string> LocalAddresses();

struct PollItem {
  Socket socket = kNoSocket;
  bool wantRead = true;
  bool wantWrite = false;
  // Results: readable also when the peer hung up or the socket failed, so
  // the next Receive reports it.
  bool readable = false;
  bool writable = false;
};
// Waits until an item is ready or timeoutMs passes (-1: no limit). An
// interrupted wait returns true with nothing ready. False: error set.
bool Poll(std::vector<PollItem>& items, int timeoutMs, int& error);

// The wake source: Wake() makes it readable, from a signal handler or any
// thread; DrainWake() empties it. One at a time per process.
Socket OpenWake(std::string& error);
void Wake();
void DrainWake();
void CloseWake();

// Writes all of data to standard output, past the C library's buffer,
// waiting as long as the reader takes. False: error set (the reader has
// gone). Any thread.
bool WriteOutput(const char* data, std::size_t size, int& error);

// Standard input as a pollable source (on Windows a thread copies it into a
// loopback socket, since console and pipe handles cannot be polled with
// sockets). ReadControl gives Io::Closed once it has ended.
Socket OpenControl(std::string& error);
Io ReadControl(Socket control, char* data, std::size_t size, std::size_t& received, int& error);

// Whether standard error is a terminal (a progress bar may redraw itself).
bool ErrorIsTerminal();

}  // namespace cxsim::os
