#include "output.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "decode/trace.h"

namespace cxsim {
namespace {

// A write takes queued lines until it holds this many bytes.
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr auto kFinishStall = std::chrono::seconds(1);

std::atomic<bool> g_stamped{false};

std::string Stamp() { return g_stamped.load() ? cx::decode::TimeOfDay() + " " : ""; }

std::string TraceText(const std::string& text) { return "trace " + Stamp() + text; }

LineWriter& StandardOutput() {
  // Never destroyed: its thread may be blocked on a reader that never
  // reads when the process ends, and the process's end ends it.
  static LineWriter* const out = new LineWriter({
      .write =
          [](const std::string& bytes, std::string& error) {
            int code = 0;
            if (os::WriteOutput(bytes.data(), bytes.size(), code)) return true;
            error = os::ErrorText(code);
            return false;
          },
      .gapLine =
          [](uint64_t dropped) {
            return TraceText(std::to_string(dropped) + " lines dropped: standard output was not read fast enough");
          },
      .log = [](const std::string& text) { Log("%s", text.c_str()); },
  });
  return *out;
}

}  // namespace

struct LineWriter::State {
  explicit State(Options o) : options(std::move(o)) {}
  const Options options;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;  // each with its newline
  std::size_t bytes = 0;          // queued, and in the batch being written
  bool busy = false;              // a batch is being written
  bool dropping = false;
  uint64_t gap = 0;      // dropped since dropping started
  uint64_t dropped = 0;  // in all
  uint64_t batches = 0;  // written, so Flush sees progress
  bool gone = false;     // the reader has gone: lines are dropped unwritten
  bool stopping = false;
};

LineWriter::LineWriter(Options options) : state_(std::make_shared<State>(std::move(options))) {
  thread_ = std::thread([s = state_] { Work(*s); });
}

LineWriter::~LineWriter() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  thread_.join();
}

void LineWriter::Trace(std::string line) { Push(std::move(line), true); }
void LineWriter::Line(std::string line) { Push(std::move(line), false); }

void LineWriter::Push(std::string line, bool trace) {
  State& s = *state_;
  line += '\n';
  bool started = false;
  {
    const std::lock_guard lock(s.mutex);
    if (s.gone) {
      ++s.dropped;
      return;
    }
    // A line longer than the bound still goes out when nothing waits, so
    // dropping only starts while there is a batch to end it.
    const std::size_t limit = trace ? s.options.bound : 2 * s.options.bound;
    if ((trace && s.dropping) || (s.bytes > 0 && s.bytes + line.size() > limit)) {
      started = !s.dropping;
      s.dropping = true;
      ++s.gap;
      ++s.dropped;
    } else {
      s.bytes += line.size();
      s.lines.push_back(std::move(line));
    }
  }
  if (started)
    s.options.log("standard output is not read fast enough: trace lines are dropped until it catches up");
  else
    s.changed.notify_all();
}

void LineWriter::Work(State& s) {
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return s.stopping || !s.lines.empty(); });
    if (s.lines.empty()) return;
    std::string batch;
    while (!s.lines.empty() && batch.size() < kBatchBytes) {
      batch += s.lines.front();
      s.lines.pop_front();
    }
    s.busy = true;
    lock.unlock();
    std::string error;
    const bool written = s.options.write(batch, error);
    lock.lock();
    s.busy = false;
    s.bytes -= batch.size();
    ++s.batches;
    std::string tell;
    if (!written) {
      s.gone = true;
      s.dropped += s.lines.size();
      s.lines.clear();
      s.bytes = 0;
      tell = "cannot write standard output (" + error + "); its lines are dropped from now on";
    } else if (s.dropping && s.bytes <= s.options.bound / 2) {
      std::string gap = s.options.gapLine(s.gap) + '\n';
      tell = std::to_string(s.gap) + " lines of standard output dropped; it is written again";
      s.dropping = false;
      s.gap = 0;
      s.bytes += gap.size();
      s.lines.push_back(std::move(gap));
    }
    s.changed.notify_all();
    if (!tell.empty()) {
      lock.unlock();
      s.options.log(tell);
      lock.lock();
    }
  }
}

bool LineWriter::Flush(std::chrono::milliseconds stall) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  const auto idle = [&] { return s.lines.empty() && !s.busy; };
  while (!idle()) {
    const uint64_t before = s.batches;
    if (!s.changed.wait_for(lock, stall, [&] { return idle() || s.batches != before; })) return false;
  }
  return true;
}

uint64_t LineWriter::Dropped() const {
  const std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

void Out(std::string line) { StandardOutput().Line(std::move(line)); }

void TraceLine(const std::string& text) { StandardOutput().Trace(TraceText(text)); }

void Log(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string line = "cxsim: " + Stamp();
  const std::size_t at = line.size();
  line.resize(at + static_cast<std::size_t>(n > 0 ? n : 0) + 1);
  std::vsnprintf(line.data() + at, line.size() - at, fmt, again);
  va_end(again);
  line.back() = '\n';
  // One write per line, so lines of other threads do not interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void StampLines() { g_stamped = true; }

void FinishOutput() {
  LineWriter& out = StandardOutput();
  if (!out.Flush(kFinishStall)) Log("standard output is not read; what it holds is not written");
}

}  // namespace cxsim
