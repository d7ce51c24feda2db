#include "show_render.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "show_player.h"
#include "video_writer.h"

namespace cxsim::render {
namespace {

constexpr int kMaxThreads = 8;
// Frames drawn ahead of the one being written, per drawing thread.
constexpr int64_t kAheadPerThread = 2;

// Where the one %d conversion of a PNG pattern is: [begin, end), its width.
struct Conversion {
  std::size_t begin = 0, end = 0;
  int width = 0;
};

std::optional<Conversion> FindConversion(const std::string& pattern) {
  std::optional<Conversion> found;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    // %d, or %0Nd with N up to two digits.
    std::size_t j = i + 1;
    int width = 0;
    if (j < pattern.size() && pattern[j] == '0') {
      std::size_t digits = 0;
      for (++j; j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && digits < 2; ++j, ++digits)
        width = width * 10 + (pattern[j] - '0');
      if (digits == 0) return std::nullopt;
    }
    if (j >= pattern.size() || pattern[j] != 'd' || found) return std::nullopt;
    found = Conversion{i, j + 1, width};
    i = j;
  }
  return found;
}

bool EndsWithPng(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
  return end == ".png";
}

// Each frame a PNG file of its own, encoded on the drawing threads.
class PngSequence final : public FrameSink {
 public:
  explicit PngSequence(std::string pattern) : pattern_(std::move(pattern)) {}

  struct Png final : Prepared {
    QByteArray bytes;
  };

  std::unique_ptr<Prepared> Prepare(QImage picture) override {
    auto png = std::make_unique<Png>();
    QBuffer buffer(&png->bytes);
    buffer.open(QIODevice::WriteOnly);
    // Written without alpha: every pixel is opaque, so the premultiplied
    // pixels are the plain ones.
    if (picture.format() == QImage::Format_ARGB32_Premultiplied) picture.reinterpretAsFormat(QImage::Format_RGB32);
    picture.save(&buffer, "PNG");
    return png;
  }

  bool Write(int64_t index, Prepared& frame, std::string& error) override {
    const auto& png = static_cast<Png&>(frame);
    const std::string file = PatternName(pattern_, index);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const auto size = static_cast<std::size_t>(png.bytes.size());
    const bool written = out && !png.bytes.isEmpty() && std::fwrite(png.bytes.constData(), 1, size, out) == size;
    if (out && std::fclose(out) != 0) error = "cannot write " + file;
    if (!written || !error.empty()) {
      error = "cannot write " + file;
      return false;
    }
    return true;
  }

  bool Finish(std::string&) override { return true; }
  std::string Kind() const override { return "PNG"; }

 private:
  std::string pattern_;
};

// Draws submitted snapshots on threads of its own and hands their prepared
// frames back by index.
class DrawPool {
 public:
  DrawPool(int threads, const view::RenderOptions& look, FrameSink& sink) : look_(look), sink_(sink) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~DrawPool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  DrawPool(const DrawPool&) = delete;
  DrawPool& operator=(const DrawPool&) = delete;

  void Submit(int64_t index, std::shared_ptr<const DomeSnapshot> state) {
    {
      const std::lock_guard lock(mutex_);
      jobs_.emplace_back(index, std::move(state));
    }
    changed_.notify_all();
  }

  std::unique_ptr<FrameSink::Prepared> Take(int64_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_.count(index) != 0; });
    auto frame = std::move(done_[index]);
    done_.erase(index);
    return frame;
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      auto [index, state] = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      std::unique_ptr<FrameSink::Prepared> frame = sink_.Prepare(view::RenderDome(*state, look_));
      lock.lock();
      done_[index] = std::move(frame);
      changed_.notify_all();
    }
  }

  const view::RenderOptions look_;
  FrameSink& sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int64_t, std::shared_ptr<const DomeSnapshot>>> jobs_;
  std::map<int64_t, std::unique_ptr<FrameSink::Prepared>> done_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

Timeline PlanTimeline(const RenderSettings& settings, double end) {
  Timeline t;
  t.fps = settings.fps;
  t.from = settings.from.value_or(0.0);
  const double to = settings.to.value_or(std::max(end, t.from));
  // Frames land on whole multiples of 1/fps from `from`; a hair's allowance
  // keeps `to` itself when it is one of them.
  if (to >= t.from) t.frames = static_cast<int64_t>(std::floor((to - t.from) * t.fps + 1e-9)) + 1;
  return t;
}

bool IsPngPattern(const std::string& output) { return EndsWithPng(output) && FindConversion(output).has_value(); }

std::string PatternName(const std::string& pattern, int64_t index) {
  const Conversion c = *FindConversion(pattern);
  char number[32];
  std::snprintf(number, sizeof number, "%0*lld", c.width, static_cast<long long>(index));
  std::string name;
  // %% stands for a percent sign outside the conversion.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (i == c.begin) {
      name += number;
      i = c.end - 1;
    } else {
      name += pattern[i];
      if (pattern[i] == '%') ++i;
    }
  }
  return name;
}

std::unique_ptr<FrameSink> OpenSink(const std::string& output, int size, double fps, std::string& error) {
  if (EndsWithPng(output)) {
    if (!FindConversion(output)) {
      error =
          "a PNG sequence's name takes the frame number as one %d, e.g. frames/%05d.png (an animated PNG "
          "is .apng)";
      return nullptr;
    }
    const QString folder = QFileInfo(QString::fromStdString(PatternName(output, 0))).path();
    if (!QDir().mkpath(folder)) {
      error = "cannot make the folder " + folder.toStdString();
      return nullptr;
    }
    return std::make_unique<PngSequence>(output);
  }
  return OpenVideo(output, size, fps, error);
}

bool RenderShow(const std::vector<CapturedFrame>& frames, const RenderSettings& settings, FrameSink& sink,
                const Progress& progress, std::string& error) {
  view::EnsureGui();
  ShowPlayer player(frames);
  const Timeline timeline = PlanTimeline(settings, player.End());
  view::RenderOptions look = settings.look;
  look.size = settings.size;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::clamp(settings.threads > 0 ? settings.threads : cores, 1, kMaxThreads);
  const int64_t ahead = kAheadPerThread * threads;

  DrawPool pool(threads, look, sink);
  int64_t written = 0;
  const auto writeNext = [&] {
    const std::unique_ptr<FrameSink::Prepared> frame = pool.Take(written);
    if (!frame || !sink.Write(written, *frame, error)) {
      if (error.empty()) error = "frame " + std::to_string(written) + " could not be encoded";
      return false;
    }
    ++written;
    if (progress) progress(written, timeline.frames);
    return true;
  };
  for (int64_t i = 0; i < timeline.frames; ++i) {
    player.AdvanceTo(timeline.TimeOf(i));
    pool.Submit(i, std::make_shared<const DomeSnapshot>(player.Snapshot()));
    if (i - written >= ahead && !writeNext()) return false;
  }
  while (written < timeline.frames)
    if (!writeNext()) return false;
  return sink.Finish(error);
}

}  // namespace cxsim::render
