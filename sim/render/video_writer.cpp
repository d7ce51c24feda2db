#include "video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace cxsim::render {
namespace {

// Encoder threads: fixed, since x264's output depends on how many it uses.
constexpr int kEncoderThreads = 8;
// Key frames this many seconds apart, so that a player can seek.
constexpr double kKeyFrameSeconds = 2.0;
// A GIF holds every frame until its palette is made from them all: for
// short previews.
constexpr int kMaxGifSize = 1024;
// One palette of 128 colours for the whole GIF, each frame dithered to it
// in a fine ordered pattern and stored as the rectangle that changed.
constexpr char kGifPalette[] =
    "split[a][b];[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle";

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// The encoder for a container: libx264 (not a hardware encoder) for H.264,
// MPEG-4 part 2 where it is missing and the container takes it.
const AVCodec* EncoderFor(const AVOutputFormat* format) {
  if (format->video_codec == AV_CODEC_ID_H264 || format->video_codec == AV_CODEC_ID_MPEG4) {
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) return x264;
    if (avformat_query_codec(format, AV_CODEC_ID_MPEG4, FF_COMPLIANCE_NORMAL) == 1)
      return avcodec_find_encoder_by_name("mpeg4");
    return nullptr;
  }
  if (format->video_codec == AV_CODEC_ID_NONE) return nullptr;
  return avcodec_find_encoder(format->video_codec);
}

// 4:2:0 video where the codec takes it, else RGB, else a palette (GIF).
AVPixelFormat PixelFormatFor(const AVCodec* codec) {
  for (const AVPixelFormat wanted : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA, AV_PIX_FMT_PAL8})
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
      if (*f == wanted) return wanted;
  return AV_PIX_FMT_NONE;
}

class VideoSink final : public FrameSink {
 public:
  ~VideoSink() override {
    avfilter_graph_free(&graph_);
    av_frame_free(&filtered_);
    for (SwsContext* c : converters_) sws_freeContext(c);
    avcodec_free_context(&encoder_);
    av_packet_free(&packet_);
    if (output_ && output_->pb && !(output_->oformat->flags & AVFMT_NOFILE)) avio_closep(&output_->pb);
    avformat_free_context(output_);
  }

  bool Open(const std::string& file, int size, double fps, std::string& error) {
    avformat_alloc_output_context2(&output_, nullptr, nullptr, file.c_str());
    if (!output_) {
      error = "cannot tell a video format from the name " + file + " (try .mp4, .mkv, .webm or .apng)";
      return false;
    }
    const AVCodec* codec = EncoderFor(output_->oformat);
    if (!codec) {
      error = std::string("this FFmpeg has no video encoder for ") + output_->oformat->long_name;
      return false;
    }
    const AVPixelFormat encoded = PixelFormatFor(codec);
    if (encoded == AV_PIX_FMT_NONE) {
      error = std::string("FFmpeg's ") + codec->name + " encoder takes neither 4:2:0, RGB nor palette pictures";
      return false;
    }
    if (encoded == AV_PIX_FMT_YUV420P && size % 2) {
      error = std::string(codec->name) + " needs an even --size";
      return false;
    }
    if (encoded == AV_PIX_FMT_PAL8 && size > kMaxGifSize) {
      error = "a GIF is for short previews: --size " + std::to_string(kMaxGifSize) + " at most";
      return false;
    }
    // Palette pictures are made from RGB ones by FFmpeg's palette filters.
    format_ = encoded == AV_PIX_FMT_PAL8 ? AV_PIX_FMT_RGB24 : encoded;
    codecName_ = codec->name;
    size_ = size;
    stream_ = avformat_new_stream(output_, nullptr);
    encoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!stream_ || !encoder_ || !packet_) {
      error = "out of memory";
      return false;
    }
    const AVRational rate = av_d2q(fps, 100000);
    encoder_->width = size;
    encoder_->height = size;
    encoder_->pix_fmt = encoded;
    encoder_->time_base = av_inv_q(rate);
    encoder_->framerate = rate;
    encoder_->gop_size = std::max(1, static_cast<int>(std::lround(fps * kKeyFrameSeconds)));
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    encoder_->thread_count = kEncoderThreads;
    if (encoded == AV_PIX_FMT_YUV420P) {
      // What swscale's conversion gives: BT.601, limited range.
      encoder_->colorspace = AVCOL_SPC_SMPTE170M;
      encoder_->color_range = AVCOL_RANGE_MPEG;
    }
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codecName_ == "libx264") {
      av_opt_set(encoder_->priv_data, "preset", "superfast", 0);
      av_opt_set(encoder_->priv_data, "crf", "18", 0);
    } else if (codecName_ == "libvpx-vp9") {
      av_opt_set(encoder_->priv_data, "crf", "30", 0);
      av_opt_set(encoder_->priv_data, "deadline", "realtime", 0);
      av_opt_set(encoder_->priv_data, "cpu-used", "8", 0);
      encoder_->bit_rate = 0;
    } else if (codecName_ == "mpeg4") {
      encoder_->flags |= AV_CODEC_FLAG_QSCALE;
      encoder_->global_quality = FF_QP2LAMBDA * 3;
    } else if (codecName_ == "apng") {
      av_opt_set(encoder_->priv_data, "pred", "mixed", 0);
    }
    int status = avcodec_open2(encoder_, codec, nullptr);
    if (status < 0) {
      error = "cannot open the " + codecName_ + " encoder: " + AvError(status);
      return false;
    }
    status = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (status < 0) {
      error = AvError(status);
      return false;
    }
    if (encoded == AV_PIX_FMT_PAL8 && !OpenPalette(rate, error)) return false;
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = rate;
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
      status = avio_open(&output_->pb, file.c_str(), AVIO_FLAG_WRITE);
      if (status < 0) {
        error = "cannot write " + file + ": " + AvError(status);
        return false;
      }
    }
    // No library versions or times in the file.
    output_->flags |= AVFMT_FLAG_BITEXACT;
    AVDictionary* options = nullptr;
    if (codecName_ == "apng") av_dict_set(&options, "plays", "0", 0);  // a preview loops
    status = avformat_write_header(output_, &options);
    av_dict_free(&options);
    if (status < 0) {
      error = "cannot write " + file + ": " + AvError(status);
      return false;
    }
    return true;
  }

  struct Picture final : Prepared {
    FramePtr frame;
  };

  std::unique_ptr<Prepared> Prepare(QImage picture) override {
    // Every pixel is opaque: premultiplied pixels are the plain ones.
    const QImage rgb = picture.format() == QImage::Format_ARGB32_Premultiplied
                           ? std::move(picture)
                           : picture.convertToFormat(QImage::Format_RGB32);
    auto out = std::make_unique<Picture>();
    out->frame.reset(av_frame_alloc());
    AVFrame* f = out->frame.get();
    if (!f || rgb.width() != size_ || rgb.height() != size_) return nullptr;
    f->format = format_;
    f->width = size_;
    f->height = size_;
    if (av_frame_get_buffer(f, 0) < 0) return nullptr;
    SwsContext* converter = Converter();
    if (!converter) return nullptr;
    const uint8_t* const from[] = {rgb.constBits()};
    const int stride[] = {static_cast<int>(rgb.bytesPerLine())};
    const int rows = sws_scale(converter, from, stride, 0, size_, f->data, f->linesize);
    Release(converter);
    if (rows != size_) return nullptr;
    return out;
  }

  bool Write(int64_t index, Prepared& frame, std::string& error) override {
    AVFrame* f = static_cast<Picture&>(frame).frame.get();
    f->pts = index;
    if (!graph_) return Encode(f, error);
    const int status = av_buffersrc_add_frame(source_, f);
    if (status < 0) {
      error = "cannot make the palette: " + AvError(status);
      return false;
    }
    return EncodeFiltered(error);
  }

  bool Finish(std::string& error) override {
    if (graph_) {
      const int status = av_buffersrc_add_frame(source_, nullptr);
      if (status < 0 || !EncodeFiltered(error)) {
        if (error.empty()) error = "cannot make the palette: " + AvError(status);
        return false;
      }
    }
    if (!Encode(nullptr, error)) return false;
    const int status = av_write_trailer(output_);
    if (status < 0) {
      error = "cannot finish the video: " + AvError(status);
      return false;
    }
    if (!(output_->oformat->flags & AVFMT_NOFILE)) avio_closep(&output_->pb);
    return true;
  }

  std::string Kind() const override { return codecName_; }

 private:
  // Sends a frame (null: the end) and muxes every packet the encoder has.
  bool Encode(AVFrame* frame, std::string& error) {
    int status = avcodec_send_frame(encoder_, frame);
    if (status < 0) {
      error = "cannot encode: " + AvError(status);
      return false;
    }
    for (;;) {
      status = avcodec_receive_packet(encoder_, packet_);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
      if (status < 0) {
        error = "cannot encode: " + AvError(status);
        return false;
      }
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      status = av_interleaved_write_frame(output_, packet_);
      if (status < 0) {
        error = "cannot write the video: " + AvError(status);
        return false;
      }
    }
  }

  // The palette filters between the pictures and the encoder, on one thread.
  bool OpenPalette(AVRational rate, std::string& error) {
    graph_ = avfilter_graph_alloc();
    filtered_ = av_frame_alloc();
    if (!graph_ || !filtered_) {
      error = "out of memory";
      return false;
    }
    graph_->nb_threads = 1;
    const std::string args = "video_size=" + std::to_string(size_) + "x" + std::to_string(size_) +
                             ":pix_fmt=" + av_get_pix_fmt_name(format_) + ":time_base=" + std::to_string(rate.den) +
                             "/" + std::to_string(rate.num) + ":pixel_aspect=1/1";
    int status =
        avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph_);
    if (status >= 0)
      status =
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (status >= 0 && outputs && inputs) {
      outputs->name = av_strdup("in");
      outputs->filter_ctx = source_;
      inputs->name = av_strdup("out");
      inputs->filter_ctx = sink_;
      status = avfilter_graph_parse_ptr(graph_, kGifPalette, &inputs, &outputs, nullptr);
      if (status >= 0) status = avfilter_graph_config(graph_, nullptr);
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (status < 0) {
      error = "cannot set up FFmpeg's palette filters: " + AvError(status);
      return false;
    }
    return true;
  }

  // Encodes whatever the palette filters have finished.
  bool EncodeFiltered(std::string& error) {
    for (;;) {
      const int status = av_buffersink_get_frame(sink_, filtered_);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
      if (status < 0) {
        error = "cannot make the palette: " + AvError(status);
        return false;
      }
      const bool encoded = Encode(filtered_, error);
      av_frame_unref(filtered_);
      if (!encoded) return false;
    }
  }

  // A converter from Qt's 32-bit RGB to the encoder's pixels for the
  // calling thread; bit-exact, so every machine converts alike.
  SwsContext* Converter() {
    {
      const std::lock_guard lock(mutex_);
      if (!converters_.empty()) {
        SwsContext* c = converters_.back();
        converters_.pop_back();
        return c;
      }
    }
    return sws_getContext(size_, size_, AV_PIX_FMT_RGB32, size_, size_, format_,
                          SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  }
  void Release(SwsContext* c) {
    const std::lock_guard lock(mutex_);
    converters_.push_back(c);
  }

  AVFormatContext* output_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;  // of the prepared pictures
  AVFilterGraph* graph_ = nullptr;          // a GIF's palette filters
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* filtered_ = nullptr;
  int size_ = 0;
  std::string codecName_;
  std::mutex mutex_;
  std::vector<SwsContext*> converters_;  // idle ones
};

}  // namespace

std::unique_ptr<FrameSink> OpenVideo(const std::string& file, int size, double fps, std::string& error) {
  // FFmpeg's own chatter (x264's statistics) is not cxsim's to print.
  av_log_set_level(AV_LOG_ERROR);
  auto sink = std::make_unique<VideoSink>();
  if (!sink->Open(file, size, fps, error)) return nullptr;
  return sink;
}

}  // namespace cxsim::render
