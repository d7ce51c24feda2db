#include "render_command.h"

#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture_file.h"
#include "platform/os.h"
#include "show_render.h"

namespace cxsim::render {
namespace {

constexpr char kUsage[] =
    "usage: cxsim render FILE -o OUTPUT [--size N] [--fps F] [--from T] [--to T] [--clean]\n"
    "  FILE         a recording: cxsim --record's pcapng, or a dumpcap or tcpdump\n"
    "               capture of the link\n"
    "  -o OUTPUT    the dome master: a video by its extension (.mp4, .mov and .mkv\n"
    "               H.264, .webm VP9, .apng an animated PNG, .gif a GIF of up to\n"
    "               1024 pixels), or a PNG sequence named with the frame number,\n"
    "               e.g. frames/%05d.png (numbered from 0)\n"
    "  --size N     pixels of the square picture, 64 to 8192 (default 1024)\n"
    "  --fps F      frames a second, 1 to 240 (default 30)\n"
    "  --from T     seconds into the recording of the first frame (default 0)\n"
    "  --to T       seconds into the recording of the last frame (default: the last\n"
    "               frame recorded, or the end of the moves it started if later)\n"
    "  --clean      the dome alone: no grid, numbers, dark outlines or captions\n";

constexpr int kMinSize = 64;
constexpr int kMaxSize = 8192;
constexpr double kMaxFps = 240.0;
constexpr int kBarWidth = 30;

bool ParseNumber(const char* text, double& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(out);
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "cxsim render: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// A bar on standard error, redrawn in place, at most ten times a second.
class ProgressBar {
 public:
  explicit ProgressBar(double fps) : fps_(fps), shown_(os::ErrorIsTerminal()) {}
  void Update(int64_t written, int64_t total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (written < total && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double part = total ? static_cast<double>(written) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(part * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%  %lld/%lld frames  %.1fx real time", bar.c_str(),
                 static_cast<int>(part * 100.0), static_cast<long long>(written), static_cast<long long>(total),
                 Speed(written));
    if (written == total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  // Seconds of show rendered per second taken.
  double Speed(int64_t written) const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return seconds > 0 ? static_cast<double>(written) / fps_ / seconds : 0.0;
  }
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  double fps_;
  bool shown_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace

int RenderCommand(int argc, char** argv) {
  std::string input, output;
  RenderSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    double n = 0;
    const bool takesValue = arg == "-o" || arg == "--size" || arg == "--fps" || arg == "--from" || arg == "--to";
    if (takesValue && !value) return Refuse(std::string(arg) + " needs a value");
    if (arg == "-o") {
      output = value;
    } else if (arg == "--size") {
      if (!ParseNumber(value, n) || n != std::floor(n) || n < kMinSize || n > kMaxSize)
        return Refuse("bad value '" + std::string(value) + "' for --size");
      settings.size = static_cast<int>(n);
    } else if (arg == "--fps") {
      if (!ParseNumber(value, n) || n < 1.0 || n > kMaxFps)
        return Refuse("bad value '" + std::string(value) + "' for --fps");
      settings.fps = n;
    } else if (arg == "--from" || arg == "--to") {
      if (!ParseNumber(value, n) || n < 0.0)
        return Refuse("bad value '" + std::string(value) + "' for " + std::string(arg));
      (arg == "--from" ? settings.from : settings.to) = n;
    } else if (arg == "--clean") {
      settings.look.tags = settings.look.outlines = settings.look.grid = settings.look.captions = false;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Refuse("unknown option '" + std::string(arg) + "'");
    } else if (input.empty()) {
      input = arg;
    } else {
      return Refuse("unexpected argument '" + std::string(arg) + "'");
    }
    if (takesValue) ++i;
  }
  if (input.empty()) return Refuse("which recording? FILE is missing");
  if (output.empty()) return Refuse("where to? -o OUTPUT is missing");
  if (settings.from && settings.to && *settings.to < *settings.from) return Refuse("--to is before --from");

  // Qt's drawing takes the processor's own fast paths, whose rounding
  // differs between processors: the portable ones make every machine
  // draw the same pixels. Set before Qt starts.
  qputenv("QT_NO_CPU_FEATURE",
          "sse3 ssse3 sse4.1 sse4.2 avx avx2 fma f16c bmi bmi2 avx512f avx512bw avx512cd "
          "avx512dq avx512vl avx512ifma avx512vbmi avx512vbmi2");

  const CaptureRead recording = ReadCapture(input);
  if (!recording.error.empty()) {
    std::fprintf(stderr, "cxsim render: %s\n", recording.error.c_str());
    return 1;
  }
  std::string error;
  const std::unique_ptr<FrameSink> sink = OpenSink(output, settings.size, settings.fps, error);
  if (!sink) {
    std::fprintf(stderr, "cxsim render: %s\n", error.c_str());
    return 1;
  }
  ProgressBar bar(settings.fps);
  int64_t frames = 0;
  const bool done = RenderShow(
      recording.frames, settings, *sink,
      [&](int64_t written, int64_t total) {
        frames = written;
        bar.Update(written, total);
      },
      error);
  if (!done) {
    std::fprintf(stderr, "\ncxsim render: %s\n", error.c_str());
    return 1;
  }
  std::printf("rendered %lld frames, %dx%d at %g fps (%s), into %s in %.1f s: %.1fx real time\n",
              static_cast<long long>(frames), settings.size, settings.size, settings.fps, sink->Kind().c_str(),
              output.c_str(), bar.Seconds(), bar.Speed(frames));
  return 0;
}

}  // namespace cxsim::render
