#include "video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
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

// 4:2:0 video where the codec takes it, else RGB.
AVPixelFormat PixelFormatFor(const AVCodec* codec) {
  for (const AVPixelFormat wanted : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA})
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
      if (*f == wanted) return wanted;
  return AV_PIX_FMT_NONE;
}

class VideoSink final : public FrameSink {
 public:
  ~VideoSink() override {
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
    format_ = PixelFormatFor(codec);
    if (format_ == AV_PIX_FMT_NONE) {
      error = std::string("FFmpeg's ") + codec->name + " encoder takes neither 4:2:0 nor RGB pictures";
      return false;
    }
    if (format_ == AV_PIX_FMT_YUV420P && size % 2) {
      error = std::string(codec->name) + " needs an even --size";
      return false;
    }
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
    encoder_->pix_fmt = format_;
    encoder_->time_base = av_inv_q(rate);
    encoder_->framerate = rate;
    encoder_->gop_size = std::max(1, static_cast<int>(std::lround(fps * kKeyFrameSeconds)));
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    encoder_->thread_count = kEncoderThreads;
    if (format_ == AV_PIX_FMT_YUV420P) {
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
    return Encode(f, error);
  }

  bool Finish(std::string& error) override {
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
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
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
