// cxsim's render: a recording made in this process (the library's own
// frames through the capture transport, stamped with times the test
// chooses, and cxsim's replies to them) played on the render's virtual
// clock and written as PNG frames and video, checked by pixels, by bytes
// and with ffprobe.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture_file.h"
#include "cxplugin.h"
#include "dome_renderer.h"
#include "frames.h"
#include "replies.h"
#include "show_player.h"
#include "show_render.h"
#include "support/capture_transport.h"

namespace cxtest {
namespace {

using cxsim::CapturedFrame;
using cxsim::render::RenderSettings;

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr int kSize = 256;
const QColor kGreen(0, 255, 0);

// The library's frames as a recording: each command at the time set last,
// cxsim's replies beside it.
class Recorder {
 public:
  Recorder() {
    CaptureTransport::Instance().Reset();
    CaptureTransport::Instance().SetResponder([this](const Bytes& frame) -> std::vector<Bytes> {
      frames.push_back({now, kClient, true, frame});
      const cx::ByteReader request(frame.data(), frame.size());
      cxsim::RecordCommand(request, server_);
      const cxsim::ReplyRow* row = cxsim::FindReply(OutCode(frame));
      if (!row) return {};
      const cxsim::ReplyContext ctx{request, server_, 0};
      Bytes reply = cxsim::BuildReply(*row, request.U32(cxsim::kFromClientSequence), ctx);
      frames.push_back({now, kClient, false, reply});
      return {reply};
    });
    CxSetAnglesDegrees();
    CxSetCoordinatesRightHanded();
  }
  ~Recorder() { CaptureTransport::Instance().Reset(); }

  static constexpr uint32_t kClient = 1;
  double now = 0.0;
  std::vector<CapturedFrame> frames;

 private:
  cxsim::SimState server_;
};

// A green dot placed at azimuth 0 at 1 s and moved to azimuth 90 over 2 s,
// all at elevation 30°.
std::vector<CapturedFrame> MovingDot() {
  Recorder r;
  r.now = 1.0;
  EXPECT_EQ(CxObjectDot(1, 0), 0);
  EXPECT_EQ(CxObjectColor(1, 0, 100, 0, 0), 0);
  EXPECT_EQ(CxObjectDotscale(1, 100, 0), 0);
  EXPECT_EQ(CxObjectPositionSpherical(1, 0, 30, 10, 0, 0, 0, 0), 0);
  EXPECT_EQ(CxObjectPositionSpherical(1, 90, 30, 10, 0, 2.0f, 0, 0), 0);
  return r.frames;
}

// The moving dot and, in the same three seconds, a light growing, a text
// fading in and the scene's colour changing.
std::vector<CapturedFrame> BusyShow() {
  std::vector<CapturedFrame> frames = MovingDot();
  Recorder r;
  r.now = 0.5;
  EXPECT_EQ(CxObjectLight(2), 0);
  EXPECT_EQ(CxObjectColor(2, 100, 60, 20, 0), 0);
  EXPECT_EQ(CxObjectPositionSpherical(2, 200, 50, 10, 0, 0, 0, 0), 0);
  EXPECT_EQ(CxObjectScale(2, 2.0, 2.5f), 0);
  EXPECT_EQ(CxObjectText(3, CX_TEXT("Hello"), 0), 0);
  EXPECT_EQ(CxObjectPositionSpherical(3, 300, 40, 10, 0, 0, 0, 0), 0);
  EXPECT_EQ(CxObjectIntensity(3, 0, 0), 0);
  EXPECT_EQ(CxObjectIntensity(3, 100, 2.0f), 0);
  EXPECT_EQ(CxSceneColor(40, 10, 60, 2.5f), 0);
  frames.insert(frames.end(), r.frames.begin(), r.frames.end());
  return frames;
}

RenderSettings Settings() {
  RenderSettings s;
  s.size = kSize;
  s.fps = 10;
  s.look.captions = false;
  s.look.tags = false;
  return s;
}

bool Render(const std::vector<CapturedFrame>& frames, const RenderSettings& settings, const std::string& output) {
  std::string error;
  const auto sink = cxsim::render::OpenSink(output, settings.size, settings.fps, error);
  EXPECT_TRUE(sink) << error;
  if (!sink) return false;
  const bool done = cxsim::render::RenderShow(frames, settings, *sink, {}, error);
  EXPECT_TRUE(done) << error;
  return done;
}

QColor PixelAt(const QImage& image, double azimuth, double elevation) {
  const QPointF at = cxsim::view::DomePixel({azimuth * kDegree, elevation * kDegree}, image.width());
  return image.pixelColor(static_cast<int>(at.x()), static_cast<int>(at.y()));
}

QByteArray FileBytes(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ShowRender, TheTimelineTakesEveryFrameFromFromToTo) {
  const struct {
    double from, to, fps;
    int64_t frames;
  } cases[] = {
      {0, 2, 30, 61}, {1, 3, 10, 21}, {0, 0, 30, 1}, {0, 1.0 / 3, 30, 11}, {0.5, 0.55, 30, 2}, {2, 1, 30, 0},
  };
  for (const auto& c : cases) {
    RenderSettings s;
    s.from = c.from;
    s.to = c.to;
    s.fps = c.fps;
    EXPECT_EQ(cxsim::render::PlanTimeline(s, 99.0).frames, c.frames) << c.from << ".." << c.to << " at " << c.fps;
  }
  // Without --to, up to the recording's end.
  RenderSettings s;
  s.fps = 4;
  EXPECT_EQ(cxsim::render::PlanTimeline(s, 2.5).frames, 11);
}

TEST(ShowRender, PngPatternsTakeOneFrameNumber) {
  const struct {
    const char* name;
    bool pattern;
    const char* frame7;
  } cases[] = {
      {"frames/%05d.png", true, "frames/00007.png"},
      {"f%d.PNG", true, "f7.PNG"},
      {"100%%/%03d.png", true, "100%/007.png"},
      {"f.png", false, nullptr},
      {"f%s.png", false, nullptr},
      {"%d-%d.png", false, nullptr},
      {"f%05d.jpg", false, nullptr},
      {"f%5d.png", false, nullptr},
      {"f%0d.png", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cxsim::render::IsPngPattern(c.name), c.pattern) << c.name;
    if (c.pattern) {
      EXPECT_EQ(cxsim::render::PatternName(c.name, 7), c.frame7);
    }
  }
}

// The recording's end is its last frame or the end of the last move, and
// the render's frames show the dot where it is at each moment.
TEST(ShowRender, FramesShowTheRecordingAtTheirMoments) {
  const std::vector<CapturedFrame> frames = MovingDot();
  EXPECT_EQ(cxsim::render::ShowPlayer(frames).End(), 3.0);
  QTemporaryDir dir;
  RenderSettings settings = Settings();
  settings.from = 1.0;
  ASSERT_TRUE(Render(frames, settings, dir.filePath("frames/%03d.png").toStdString()));
  const QStringList written = QDir(dir.filePath("frames")).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(written.size(), 21);  // 1 s to 3 s at 10 a second, both ends
  EXPECT_EQ(written.front(), "000.png");
  EXPECT_EQ(written.back(), "020.png");
  const struct {
    int frame;
    double azimuth;
  } moments[] = {{0, 0}, {10, 45}, {20, 90}};
  for (const auto& m : moments) {
    SCOPED_TRACE(m.frame);
    const QImage image(dir.filePath(QStringLiteral("frames/%1.png").arg(m.frame, 3, 10, QChar('0'))));
    ASSERT_EQ(image.size(), QSize(kSize, kSize));
    for (const double az : {0.0, 45.0, 90.0}) {
      if (az == m.azimuth)
        EXPECT_EQ(PixelAt(image, az, 30), kGreen) << "azimuth " << az;
      else
        EXPECT_NE(PixelAt(image, az, 30), kGreen) << "azimuth " << az;
    }
  }
}

// The same recording gives the same bytes, drawn on one thread or on
// several, as PNG frames and as video.
TEST(ShowRender, TheSameRecordingRendersTheSameBytes) {
  const std::vector<CapturedFrame> frames = BusyShow();
  QTemporaryDir dir;
  RenderSettings settings = Settings();
  settings.look = {};  // captions, numbers and grid too
  settings.size = 128;
  settings.fps = 5;
  settings.from = 0.5;
  settings.to = 2.5;  // 11 frames, all while things change
  for (const char* output : {"%s/frames/%02d.png", "%s/show.mp4", "%s/show.apng", "%s/show.gif"}) {
    SCOPED_TRACE(output);
    QStringList runs;
    for (const int threads : {1, 4}) {
      settings.threads = threads;
      const QString run = dir.filePath(QStringLiteral("run%1").arg(threads));
      QDir().mkpath(run);
      ASSERT_TRUE(Render(frames, settings, QString::fromLatin1(output).replace("%s", run).toStdString()));
      runs << run;
    }
    const QString name = QString::fromLatin1(output).section('/', 1, -1).replace("%02d", "%1");
    const int count = name.contains("%1") ? 11 : 1;
    for (int i = 0; i < count; ++i) {
      const QString file = name.contains("%1") ? name.arg(i, 2, 10, QChar('0')) : name;
      const QByteArray first = FileBytes(runs[0] + "/" + file);
      ASSERT_FALSE(first.isEmpty()) << file.toStdString();
      EXPECT_TRUE(first == FileBytes(runs[1] + "/" + file)) << file.toStdString() << " differs";
    }
  }
}

// What ffprobe (Debian's ffmpeg) reads of the video: codec, size, frame
// rate, frame count and length (an animated PNG has only its frames' delays).
TEST(ShowRender, FfprobeReadsTheVideo) {
  ASSERT_STRNE(CX_FFPROBE, "") << "ffprobe not found (Debian's ffmpeg package)";
  const std::vector<CapturedFrame> frames = MovingDot();
  QTemporaryDir dir;
  RenderSettings settings = Settings();
  settings.size = 128;
  settings.from = 1.0;
  settings.to = 2.0;
  // 1 s to 2 s, both ends.
  const struct {
    const char* file;
    const char* codec;
    double fps;
    const char* frames;
    bool length;
  } videos[] = {{"show.mp4", "h264", 30, "31", true},
                {"show.apng", "apng", 30, "31", false},
                {"show.gif", "gif", 10, "11", true}};
  for (const auto& v : videos) {
    SCOPED_TRACE(v.file);
    settings.fps = v.fps;
    const std::string file = dir.filePath(v.file).toStdString();
    ASSERT_TRUE(Render(frames, settings, file));
    QProcess probe;
    probe.start(CX_FFPROBE, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=duration", "-of",
                             "default=noprint_wrappers=1", QString::fromStdString(file)});
    ASSERT_TRUE(probe.waitForFinished(30000));
    std::map<QString, QString> read;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
      read[line.section('=', 0, 0)] = line.section('=', 1);
    EXPECT_EQ(read["codec_name"], v.codec);
    EXPECT_EQ(read["width"], "128");
    EXPECT_EQ(read["height"], "128");
    EXPECT_NEAR(read["r_frame_rate"].section('/', 0, 0).toDouble() / read["r_frame_rate"].section('/', 1).toDouble(),
                v.fps, 0.01)
        << read["r_frame_rate"].toStdString();
    EXPECT_EQ(read["nb_read_frames"], v.frames);
    if (v.length) {
      EXPECT_NEAR(read["duration"].toDouble(), read["nb_read_frames"].toDouble() / v.fps, 0.01)
          << read["duration"].toStdString();
    }
  }
}

// The server's replies tell the clients' numbers; frames too short for
// their code are skipped, as a serving cxsim drops them.
TEST(ShowRender, ThePlayerKnowsTheClientsAndSkipsBrokenFrames) {
  std::vector<CapturedFrame> frames;
  {
    Recorder r;
    r.now = 0.5;
    EXPECT_EQ(CxObjectDot(1, 0), 0);
    frames = r.frames;
  }
  Bytes connect(16 + 16 + 104, 0);
  PutU32(connect, out::kSync, kSync);
  PutU32(connect, out::kLength, static_cast<uint32_t>(connect.size()));
  PutU32(connect, out::kCode, 240);
  PutText(connect, out::kArgs, u"evening show");
  frames.push_back({0.25, 7, true, connect});
  frames.push_back({0.25, 7, false, ReplyU32(240, 0, 3)});
  Bytes shortPosition = connect;
  shortPosition.resize(40);
  PutU32(shortPosition, out::kLength, 40);
  PutU32(shortPosition, out::kCode, 35);
  frames.push_back({0.75, 7, true, shortPosition});

  cxsim::render::ShowPlayer player(frames);
  player.AdvanceTo(0.4);
  cxsim::DomeSnapshot s = player.Snapshot();
  ASSERT_EQ(s.clients.size(), 1u);
  EXPECT_EQ(s.clients[0].first, 3u);
  EXPECT_EQ(s.clients[0].second, u"evening show");
  EXPECT_TRUE(s.objects.empty());  // the dot comes at 0.5 s
  player.AdvanceTo(1.0);
  s = player.Snapshot();
  ASSERT_EQ(s.objects.size(), 1u);
  EXPECT_EQ(s.objects[0].world, (cxsim::Triple{0, 0, 0}));
  EXPECT_EQ(s.time, 1.0);
}

}  // namespace
}  // namespace cxtest
