// What cxsim prints: its lines on standard output (trace lines, replies to
// control lines, notices) and its log on standard error, in the forms the
// server and the relay share.
//
// Standard output goes through a LineWriter, so that a reader that is slow,
// or has stopped reading, never holds back the loop that serves clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/os.h"

namespace cxsim {

// Lines to a stream that may be slow or not read at all, written by a
// thread of its own from a bounded queue; queuing never waits. Once `bound`
// bytes wait, trace lines are dropped, and counted, until half of that has
// been written; then the gap line says how many went, and the log is told.
// Other lines are dropped only past twice the bound.
class LineWriter {
 public:
  static constexpr std::size_t kBound = std::size_t{1} << 20;

  struct Options {
    // Writes all of bytes, waiting as long as the reader takes; false: the
    // reader has gone, error says why.
    std::function<bool(const std::string& bytes, std::string& error)> write;
    std::size_t bound = kBound;
    // The line put where lines were dropped, given how many.
    std::function<std::string(uint64_t dropped)> gapLine;
    // Told when dropping starts and ends, and when the reader has gone.
    std::function<void(const std::string& text)> log;
  };

  explicit LineWriter(Options options);
  // Writes what waits, then ends its thread: `write` must return.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // A line without its newline. Any thread.
  void Trace(std::string line);
  void Line(std::string line);

  // Waits until every queued line is written, or until none has been for
  // `stall`; true when nothing waits.
  bool Flush(std::chrono::milliseconds stall);
  // Lines dropped so far, in all.
  uint64_t Dropped() const;

 private:
  struct State;
  static void Work(State& s);
  void Push(std::string line, bool trace);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// A line on standard output that is kept while there is room.
void Out(std::string line);
// "trace TEXT" on standard output, the first to be dropped.
void TraceLine(const std::string& text);
// "cxsim: TEXT" on standard error, written at once.
CXSIM_PRINTF(1, 2) void Log(const char* fmt, ...);
// From now on trace and log lines carry the time of day after their tag,
// as the library's trace does: "trace HH:MM:SS.uuuuuu TEXT" (the relay's).
void StampLines();
// At the end of a run: waits for standard output to be written, giving up
// (and saying so in the log) once it has not moved for a second.
void FinishOutput();

}  // namespace cxsim
