// The console's terminal mode end to end: the console program, started with
// --terminal, against cxsim with --trace, both driven through pipes. The
// trace shows what the console sent; the console's standard output shows
// the server's messages, its standard error its own notices.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 5s;

// A child program with its standard input, output and error connected to us.
// Its input is a socket, so that writing to a child that has ended fails
// instead of raising SIGPIPE.
class Child {
 public:
  enum Stream { kOut = 0, kErr = 1 };

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !exitStatus_) {
      ::kill(pid_, SIGTERM);
      if (!Wait(2s)) {
        ::kill(pid_, SIGKILL);
        Wait(2s);
      }
    }
    for (int fd : {input_, output_[kOut], output_[kErr]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool Start(std::vector<std::string> args) {
    int in[2], out[2], err[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      return false;
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[1], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[1]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[0];
    output_[kOut] = out[0];
    output_[kErr] = err[0];
    return pid_ > 0;
  }

  bool WriteLine(const std::string& line) { return Write(line + "\n"); }
  bool Write(const std::string& text) {
    return ::send(input_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  void CloseInput() { ::shutdown(input_, SHUT_WR); }

  // Waits until the stream's output holds text after what earlier waits
  // found; true when it came within timeout.
  bool WaitFor(Stream stream, const std::string& text, std::chrono::milliseconds timeout = kWait) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const std::size_t at = seen_[stream].find(text, consumed_[stream]);
      if (at != std::string::npos) {
        consumed_[stream] = at + text.size();
        return true;
      }
      if (!ReadSome(deadline)) return false;
    }
  }

  // Everything the stream has shown so far.
  const std::string& seen(Stream stream) const { return seen_[stream]; }

  // Waits for the child to end; its exit status, or nullopt.
  std::optional<int> Wait(std::chrono::milliseconds timeout = kWait) {
    const auto deadline = Clock::now() + timeout;
    while (!exitStatus_) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (r < 0 || Clock::now() >= deadline) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    // Collect what was written before the end.
    while (ReadSome(Clock::now() + 200ms)) {
    }
    return exitStatus_;
  }

 private:
  // Reads what either stream has, waiting until deadline; false when
  // nothing came (time out, or both streams ended).
  bool ReadSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched[2] = {{output_[kOut], POLLIN, 0}, {output_[kErr], POLLIN, 0}};
    if (::poll(watched, 2, static_cast<int>(left)) <= 0) return false;
    bool got = false;
    for (int s : {kOut, kErr}) {
      if (watched[s].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(output_[s], buffer, sizeof buffer);
      if (n > 0) {
        seen_[s].append(buffer, static_cast<std::size_t>(n));
        got = true;
      } else if (output_[s] >= 0) {
        ::close(output_[s]);
        output_[s] = -1;  // ended; poll ignores it from now on
      }
    }
    return got || output_[kOut] >= 0 || output_[kErr] >= 0;
  }

  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  int input_ = -1;
  int output_[2] = {-1, -1};
  std::string seen_[2];
  std::size_t consumed_[2] = {0, 0};
};

class ConsoleTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start({CXSIM_PATH, "--port", "0", "--trace"}));
    ASSERT_TRUE(sim.WaitFor(Child::kOut, "listening on 127.0.0.1:"));
    ASSERT_TRUE(sim.WaitFor(Child::kOut, "\n"));
    const std::string& first = sim.seen(Child::kOut);
    port = first.substr(first.rfind(':', first.find('\n')) + 1, std::string::npos);
    port.resize(port.find('\n'));
  }
  void TearDown() override { sim.WriteLine("quit"); }

  // Starts the console, with --name when a name is given, and waits for it
  // to say it is connected.
  void StartConsole(const std::optional<std::string>& name = std::nullopt) {
    std::vector<std::string> args = {CONSOLE_PATH, "--terminal", "--port", port};
    if (name) args.insert(args.end(), {"--name", *name});
    const std::string expectedName = name.value_or("test");
    ASSERT_TRUE(console.Start(args));
    ASSERT_TRUE(console.WaitFor(Child::kErr, "connected to 127.0.0.1 port " + port + " as " + expectedName))
        << console.seen(Child::kErr);
    ASSERT_TRUE(sim.WaitFor(Child::kOut, "name=\"" + expectedName + "\""));
  }

  Child sim;
  Child console;
  std::string port;
};

TEST_F(ConsoleTerminal, ConnectsRegistersAndShowsServerMessages) {
  StartConsole("operator");
  EXPECT_TRUE(sim.WaitFor(Child::kOut, "code=242 (process registration) len=40 value=2"));

  ASSERT_TRUE(console.WriteLine("hello dome"));
  EXPECT_TRUE(sim.WaitFor(Child::kOut, "(free-text command) len=56 text=\"hello dome\""));
  EXPECT_TRUE(console.WaitFor(Child::kOut, "hello dome\n")) << "cxsim echoes the command as a message";

  ASSERT_TRUE(sim.WriteLine("msg all Sterne \xC3\xBC" "ber uns"));
  EXPECT_TRUE(console.WaitFor(Child::kOut, "Sterne \xC3\xBC" "ber uns\n"));
  EXPECT_EQ(console.seen(Child::kOut), "hello dome\nSterne \xC3\xBC" "ber uns\n");
}

TEST_F(ConsoleTerminal, ObeysClearAndCloseAndAnswersOtherServerCommands) {
  StartConsole();

  ASSERT_TRUE(sim.WriteLine("cmd all show close"));
  EXPECT_TRUE(sim.WaitFor(Child::kOut, "(system message) len=548 text=\"Unknown Command:show close\""));
  ASSERT_TRUE(sim.WriteLine("cmd all clear "));
  EXPECT_TRUE(sim.WaitFor(Child::kOut, "text=\"Unknown Command:clear \""));

  ASSERT_TRUE(sim.WriteLine("cmd all CLEAR"));
  EXPECT_TRUE(console.WaitFor(Child::kErr, "messages cleared"));

  ASSERT_TRUE(sim.WriteLine("cmd all Close"));
  EXPECT_EQ(console.Wait(), 0);
  EXPECT_TRUE(sim.WaitFor(Child::kErr, "gone: closed by the client"));
  EXPECT_EQ(console.seen(Child::kOut), "") << "no server message was sent to it";
}

TEST_F(ConsoleTerminal, EndOfInputSendsTheLastLineShowsItsAnswerAndDisconnects) {
  StartConsole();
  ASSERT_TRUE(console.Write("first\nlast words"));  // the last line has no newline
  console.CloseInput();
  EXPECT_EQ(console.Wait(), 0);
  EXPECT_EQ(console.seen(Child::kOut), "first\nlast words\n");
  EXPECT_TRUE(sim.WaitFor(Child::kErr, "gone: closed by the client"));
}

TEST_F(ConsoleTerminal, ConnectionEndedByTheServerEndsTheConsole) {
  StartConsole();
  ASSERT_TRUE(sim.WriteLine("drop all"));
  EXPECT_TRUE(console.WaitFor(Child::kErr, "disconnected"));
  EXPECT_EQ(console.Wait(), 2);
}

TEST(ConsoleTerminalStart, NoServerOrABadArgumentEndsTheConsoleAtOnce) {
  // A bound, unlistening socket: connecting to its port is refused.
  const int refuser = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(refuser, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(refuser, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(refuser, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refusedPort = std::to_string(ntohs(address.sin_port));

  const struct {
    std::vector<std::string> args;
    int status;  // 1 not connected, 2 the program's usage error
    std::string notice;
  } kCases[] = {
      {{"--port", refusedPort, "--name", "op"}, 1, "cannot connect to 127.0.0.1 port " + refusedPort + " as op"},
      {{"--port"}, 2, "--port needs a value"},
      {{"--colour", "blue"}, 2, "unknown argument: --colour"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.notice);
    Child console;
    std::vector<std::string> args = {CONSOLE_PATH, "--terminal"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(console.Start(args));
    EXPECT_EQ(console.Wait(), c.status);
    EXPECT_NE(console.seen(Child::kErr).find(c.notice), std::string::npos) << console.seen(Child::kErr);
  }
  ::close(refuser);
}

}  // namespace
