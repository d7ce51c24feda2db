// Loopback TCP for the test fixtures, over POSIX sockets or Winsock (one
// implementation file per platform): the few calls the fake server and the
// socket tests make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cxtest::net {

// A socket, or on POSIX any descriptor that can be polled.
using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// A TCP socket bound to 127.0.0.1 on a free port, given in port; listening
// when listen is set (otherwise connections to it are refused).
Socket BoundLoopback(bool listen, uint16_t& port);
// The next connection on listener, with TCP_NODELAY; kNoSocket on failure.
Socket Accept(Socket listener);
// One send(); bytes sent or -1. Never raises a signal.
long SendSome(Socket s, const uint8_t* data, std::size_t n);
// A receive that does not wait: bytes, 0 at the end, kWouldBlock when
// nothing is there, or -1 on any other error.
constexpr long kWouldBlock = -2;
long ReceiveNow(Socket s, uint8_t* buffer, std::size_t capacity);
void ShutdownBoth(Socket s);
// Makes the close send RST instead of FIN, and ends the input.
void ResetOnClose(Socket s);
void Close(Socket s);

// Waits without limit until any socket is readable or ended; ready[i] tells
// which. False on error.
bool PollReadable(const std::vector<Socket>& sockets, std::vector<bool>& ready);

// Wakes a thread blocked in PollReadable: poll socket() with the others and
// call Drain when it is ready.
class Wake {
 public:
  Wake();
  ~Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;
  bool ok() const { return read_ != kNoSocket; }
  Socket socket() const { return read_; }
  void Signal();
  void Drain();

 private:
  Socket read_ = kNoSocket;
  Socket write_ = kNoSocket;
};

// The last socket error as text.
std::string LastError();

}  // namespace cxtest::net
