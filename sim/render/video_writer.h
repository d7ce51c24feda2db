// A video, or an animated picture, written through FFmpeg's libraries in
// the manner of FFmpeg's own encode and mux examples: one video stream, the
// frames converted on the drawing threads, encoded and muxed in order.
#pragma once

#include <memory>
#include <string>

#include "show_render.h"

namespace cxsim::render {

// The container comes from the file name's extension and picks the codec:
// H.264 through libx264 for .mp4, .mov and .mkv (MPEG-4 part 2 where the
// build has no libx264), VP9 for .webm, APNG for .apng, and GIF for .gif
// (one palette for the whole, by FFmpeg's palette filters). Fixed settings
// and FFmpeg's bit-exact flags make the same pictures the same bytes. Null
// with the reason in error.
std::unique_ptr<FrameSink> OpenVideo(const std::string& file, int size, double fps, std::string& error);

}  // namespace cxsim::render
