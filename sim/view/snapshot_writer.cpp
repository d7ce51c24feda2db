#include "snapshot_writer.h"

#include "dome_renderer.h"
#include "output.h"

namespace cxsim::view {

SnapshotWriter::~SnapshotWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SnapshotWriter::Submit(std::shared_ptr<const DomeSnapshot> state, std::string file, uint32_t size) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(state), std::move(file), size});
    if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  }
  changed_.notify_all();
}

void SnapshotWriter::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void SnapshotWriter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    RenderOptions options;
    options.size = static_cast<int>(job.size);
    QString error;
    const bool written = WriteDomePng(*job.state, options, QString::fromStdString(job.file), &error);
    if (written)
      Out("snapshot " + job.file + " " + std::to_string(job.size) + " written");
    else
      Log("snapshot: %s", error.toStdString().c_str());
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace cxsim::view
