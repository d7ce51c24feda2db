#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace cxtest {

namespace {
// Waits up to timeout for the child to end; true when it has been reaped.
bool Reap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
}  // namespace

bool SimProcess::Start(const std::string& program, std::chrono::milliseconds timeout, std::string& error) {
  return Start(program, {}, timeout, error);
}

bool SimProcess::Start(const std::string& given, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout, std::string& error) {
  // CX_TEST_CXSIM names a program to run in its place: the Windows tests run
  // these suites against cxsim.exe under Wine that way.
  const char* other = std::getenv("CX_TEST_CXSIM");
  const std::string program = other && *other ? other : given;
  // Its standard input is a socket, so that writing to a child that died
  // fails with an error (MSG_NOSIGNAL) instead of raising SIGPIPE here.
  int in[2];
  int outPipe[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
    error = std::string("socketpair/pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  if (!logPath_.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {program, "--port", "0"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[1]);
  ::close(outPipe[1]);
  control_ = in[0];
  output_ = outPipe[0];
  if (rc != 0) {
    pid_ = -1;
    error = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }

  const auto started = std::chrono::steady_clock::now();
  std::string line;
  if (!ReadLine(line, timeout)) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    error = outputEnded_ ? "no first line: its output ended after " + std::to_string(waited.count()) + " ms"
                         : "no first line within " + std::to_string(timeout.count()) + " ms";
    // Once its output ended it is about to exit: give it a moment to be reaped.
    error += ", " + ExitNote(outputEnded_ ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0));
    error += " (got '" + unread_ + "')";
    return false;
  }
  const std::string prefix = "listening on ";
  const std::size_t colon = line.rfind(':');
  if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) {
    error = "unexpected first line '" + line + "'";
    return false;
  }
  port_ = static_cast<uint16_t>(std::stoul(line.substr(colon + 1)));
  return port_ != 0;
}

bool SimProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t end;
  while ((end = unread_.find('\n')) == std::string::npos) {
    const auto left = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{output_, POLLIN, 0};
    if (output_ < 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return false;
    char buf[4096];
    const ssize_t n = ::read(output_, buf, sizeof buf);
    if (n <= 0) {
      outputEnded_ = true;
      return false;
    }
    unread_.append(buf, static_cast<std::size_t>(n));
  }
  line = unread_.substr(0, end);
  unread_.erase(0, end + 1);
  return true;
}

std::optional<int> SimProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

std::string SimProcess::ExitNote(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return "it has ended";
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
      if (WIFSIGNALED(status))
        return "it was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) +
               ")";
      return "it ended";
    }
    if (r < 0) return std::string("its state is unknown: ") + std::strerror(errno);
    if (std::chrono::steady_clock::now() >= deadline) return "it is still running";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool SimProcess::Control(const std::string& line) {
  const std::string text = line + "\n";
  return control_ >= 0 && ::send(control_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    Control("quit");
    if (!Reap(pid_, std::chrono::milliseconds(3000))) {
      ::kill(pid_, SIGTERM);
      if (!Reap(pid_, std::chrono::milliseconds(2000))) {
        ::kill(pid_, SIGKILL);
        Reap(pid_, std::chrono::milliseconds(2000));
      }
    }
  }
  if (control_ >= 0) ::close(control_);
  if (output_ >= 0) ::close(output_);
}

}  // namespace cxtest
