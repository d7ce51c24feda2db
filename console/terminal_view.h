// The console as a line program: it connects at start with host, port and
// name from its arguments, prints each server message as a line, sends each
// input line as a command, and obeys the server's commands as the window
// does. For runs without a display, and for scripting.
#pragma once

#include <iosfwd>
#include <string>

#include "console_logic.h"

namespace cxconsole {

struct TerminalOptions {
  std::string host = kDefaultHost;
  std::string port = kDefaultPort;  // parsed by the logic, as the window's edit
  std::string name = kDefaultName;
};

// Reads "--host H", "--port P", "--name N" (or "--host=H" ...) from
// argv[1..]; "--terminal" is skipped. Anything else is an error, said in
// error.
bool ParseTerminalOptions(int argc, char** argv, TerminalOptions& options, std::string& error);

// Exit statuses of RunTerminal.
inline constexpr int kTerminalClosed = 0;      // the server's "close", or input ended
inline constexpr int kTerminalNotConnected = 1;  // connect failed, or no window channel
inline constexpr int kTerminalConnectionLost = 2;  // the connection ended on its own

// Connects, then runs until the server closes the console, the connection
// ends, or input has ended and the server has then been quiet for 300 ms
// (3 s at most); it then disconnects. Lines are read from inputFd;
// server messages go to out, one per line, and the console's own notices
// (connected, disconnected, messages cleared) to notices.
int RunTerminal(ConsoleLibrary& library, const TerminalOptions& options, int inputFd,
                std::ostream& out, std::ostream& notices);

}  // namespace cxconsole
