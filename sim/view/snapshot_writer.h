// Writes dome pictures on a thread of its own, so that whoever asks (the
// server loop's `snapshot` line) never waits for drawing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "snapshot.h"

namespace cxsim::view {

class SnapshotWriter {
 public:
  SnapshotWriter() = default;
  ~SnapshotWriter();  // writes what is queued, then ends the thread
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // Queues a picture of `size` pixels; prints "snapshot FILE SIZE written"
  // on standard output once it is, or why not on standard error.
  void Submit(std::shared_ptr<const DomeSnapshot> state, std::string file, uint32_t size);
  // Waits until every queued picture is written.
  void Finish();

 private:
  struct Job {
    std::shared_ptr<const DomeSnapshot> state;
    std::string file;
    uint32_t size;
  };
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started by the first Submit
};

}  // namespace cxsim::view
