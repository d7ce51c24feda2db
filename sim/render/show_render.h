// A recording rendered offline as a dome master: the recording is played
// into the state model on a virtual clock (ShowPlayer), the dome drawn at
// each frame's moment with the view's renderer, the pictures handed to a
// sink (a PNG sequence, or a video through FFmpeg) in order.
//
// Deterministic: a frame's picture depends only on the recording and the
// settings, never on the machine's clock, its threads or what was drawn
// before; the sinks encode with fixed settings.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_file.h"
#include "dome_renderer.h"

namespace cxsim::render {

struct RenderSettings {
  int size = 1024;  // pixels, square
  double fps = 30.0;
  std::optional<double> from;  // seconds into the recording; 0 when unset
  std::optional<double> to;    // the recording's end (ShowPlayer::End) when unset
  view::RenderOptions look;    // what is drawn besides the dome; its size is `size`
  int threads = 0;             // drawing threads; 0: the machine's cores, at most 8
};

// The moments drawn: from, from + 1/fps, ... up to and including `to`.
struct Timeline {
  double from = 0.0;
  double fps = 30.0;
  int64_t frames = 0;
  double TimeOf(int64_t index) const { return from + static_cast<double>(index) / fps; }
};
// For a recording whose end is `end`; frames is 0 when `to` is before `from`.
Timeline PlanTimeline(const RenderSettings& settings, double end);

// Where the frames go. Prepare runs on the drawing threads, several at
// once; Write and Finish on the renderer's own, Write in frame order.
class FrameSink {
 public:
  struct Prepared {
    virtual ~Prepared() = default;
  };
  virtual ~FrameSink() = default;
  // The picture is opaque, as the renderer draws it.
  virtual std::unique_ptr<Prepared> Prepare(QImage picture) = 0;
  virtual bool Write(int64_t index, Prepared& frame, std::string& error) = 0;
  virtual bool Finish(std::string& error) = 0;
  // What is written, for messages: "PNG", "h264", ...
  virtual std::string Kind() const = 0;
};

// Whether a file name is a PNG sequence's pattern: ending in .png, with one
// %d or %0Nd (N up to 99: the number zero-padded to N digits); %% is a
// percent sign.
bool IsPngPattern(const std::string& output);
// The file name of frame `index` in a pattern IsPngPattern accepts.
std::string PatternName(const std::string& pattern, int64_t index);

// A PNG sequence for a pattern (frames numbered from 0; the folder is made
// when missing), else a video or animated picture written by FFmpeg;
// null with the reason in error.
std::unique_ptr<FrameSink> OpenSink(const std::string& output, int size, double fps, std::string& error);

// Called after each frame is written: frames written, frames in all.
using Progress = std::function<void(int64_t written, int64_t total)>;

// Renders the timeline's frames into the sink and finishes it.
bool RenderShow(const std::vector<CapturedFrame>& frames, const RenderSettings& settings, FrameSink& sink,
                const Progress& progress, std::string& error);

}  // namespace cxsim::render
