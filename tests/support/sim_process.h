// The stand-in server program run as a child process: started on a free
// port, fed control lines on its standard input, stopped at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cxtest {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();  // asks it to quit; ends it by its process id if it does not
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Runs program --port 0 (or the program CX_TEST_CXSIM names) and waits up
  // to timeout for its first line, "listening on HOST:PORT". On failure
  // error says why.
  bool Start(const std::string& program, std::chrono::milliseconds timeout, std::string& error);
  // The same with further arguments after --port 0 (e.g. --trace).
  bool Start(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeout,
             std::string& error);
  // Before Start: its standard error goes to this file (truncated).
  void LogTo(std::string path) { logPath_ = std::move(path); }
  uint16_t port() const { return port_; }
  // Writes one control line (a newline is added).
  bool Control(const std::string& line);
  // Takes the next line of its standard output (without the newline),
  // waiting up to timeout for it; false when none came.
  bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
  // Waits up to timeout for it to end (after `quit`, say); its exit status,
  // or nothing when it did not end or was killed by a signal.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  // Whether it has exited, and how, waiting up to grace for it; reaps it.
  std::string ExitNote(std::chrono::milliseconds grace);

  pid_t pid_ = -1;
  int control_ = -1;  // our end of its standard input
  int output_ = -1;   // our end of its standard output
  uint16_t port_ = 0;
  std::string unread_;  // output read past the last line taken
  std::string logPath_;
  bool outputEnded_ = false;  // its standard output reached its end
};

}  // namespace cxtest
