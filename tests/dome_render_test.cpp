// The dome picture of known states, checked by pixel. The library's own
// frames (through the capture transport) go into cxsim's state model,
// which also answers the library's requests; its snapshot is rendered.
#include <gtest/gtest.h>

#include <QColor>
#include <QRect>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "cxplugin.h"
#include "dome_renderer.h"
#include "frames.h"
#include "objects/units.h"
#include "replies.h"
#include "snapshot.h"
#include "support/capture_transport.h"

namespace cxtest {
namespace {

using cxsim::view::RenderOptions;

constexpr int kSize = 512;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

class DomeRender : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureTransport::Instance().Reset();
    CaptureTransport::Instance().SetResponder([this](const Bytes& frame) -> std::vector<Bytes> {
      const cx::ByteReader request(frame.data(), frame.size());
      cxsim::RecordCommand(request, state_);
      const cxsim::ReplyRow* row = cxsim::FindReply(OutCode(frame));
      if (!row) return {};
      const cxsim::ReplyContext ctx{request, state_, 0};
      return {cxsim::BuildReply(*row, request.U32(cxsim::kFromClientSequence), ctx)};
    });
    CxSetAnglesDegrees();
    CxSetCoordinatesRightHanded();
    CxInitFont();
  }
  void TearDown() override { CaptureTransport::Instance().Reset(); }

  // The captions carry the clock's date while none is set: off, so that
  // two pictures of one state are alike.
  QImage Render(RenderOptions options = {}) {
    options.size = kSize;
    options.captions = false;
    options.tags = false;
    return cxsim::view::RenderDome(cxsim::TakeSnapshot(state_), options);
  }
  static QImage EmptyDome(RenderOptions options = {}) {
    options.size = kSize;
    options.captions = false;
    return cxsim::view::RenderDome(cxsim::DomeSnapshot{}, options);
  }

  static void Dot(int32_t n, double az, double el, double r, double g, double b) {
    ASSERT_EQ(CxObjectDot(n, 0), 0);
    ASSERT_EQ(CxObjectColor(n, r, g, b, 0.0f), 0);
    ASSERT_EQ(CxObjectDotscale(n, 100.0, 0.0f), 0);
    ASSERT_EQ(CxObjectPositionSpherical(n, az, el, 10.0, 0, 0.0f, 0.0f, 0.0f), 0);
  }

  cxsim::SimState state_;
};

QColor At(const QImage& image, double x, double y) {
  return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// Pixels that differ from the other picture, as their bounding box.
QRect Differences(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(DomeRender, ObjectsAppearAtTheirDirectionInTheirColour) {
  // Expected pixels by hand: centre 256, 256/90 pixels a degree from the
  // zenith, front (azimuth 0) down, azimuth 90 to the right.
  struct Case {
    double az, el;
    double x, y;
    int r, g, b;  // percent
  } const cases[] = {
      {0, 90, 256, 256, 100, 100, 100},              // zenith at the centre
      {0, 45, 256, 384, 100, 0, 0},                  // front
      {90, 45, 384, 256, 0, 100, 0},                 // right
      {180, 60, 256, 256 - 256.0 / 3, 0, 0, 100},    // back
      {270, 30, 256 - 512.0 / 3, 256, 100, 100, 0},  // left
      {135, 45, 256 + 128 * 0.70710678, 256 - 128 * 0.70710678, 0, 100, 100},
      {0, 0, 256, 509, 100, 0, 100},  // on the horizon, at the rim
  };
  int32_t n = 1;
  for (const Case& c : cases) Dot(n++, c.az, c.el, c.r, c.g, c.b);
  const QImage image = Render();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "az " << c.az << " el " << c.el);
    EXPECT_EQ(At(image, c.x, c.y), QColor(c.r * 255 / 100, c.g * 255 / 100, c.b * 255 / 100));
  }
  // The projection the renderer states agrees with the hand-made one.
  const QPointF front = cxsim::view::DomePixel({0, 45 * kDegree}, kSize);
  EXPECT_NEAR(front.x(), 256, 1e-9);
  EXPECT_NEAR(front.y(), 384, 1e-9);
}

TEST_F(DomeRender, DirectionIsTheLibrarysSphericalConvention) {
  for (const double az : {-170.0, -90.0, -30.0, 0.0, 45.0, 120.0, 179.0})
    for (const double el : {0.0, 10.0, 55.0, 89.0}) {
      const cx::Vec3 v = cx::SphericalToXyz(az * kDegree, el * kDegree, 7.0);
      const auto d = cxsim::view::DirectionOf({v.x, v.y, v.z});
      EXPECT_NEAR(d.azimuth / kDegree, az, 1e-9) << az << " " << el;
      EXPECT_NEAR(d.elevation / kDegree, el, 1e-9) << az << " " << el;
    }
}

TEST_F(DomeRender, AttachedObjectFollowsItsBody) {
  Dot(1, 90, 0, 0, 0, 100);    // the body, server (10, 0, 0)
  Dot(2, 270, 45, 100, 0, 0);  // (-10, 10, 0) on its own; with the body, the zenith
  ASSERT_EQ(CxObjectPositionSpherical(2, 270, 45, 10 * std::sqrt(2.0), 0, 0, 0, 0), 0);
  const QColor red(255, 0, 0);
  const QPointF alone = cxsim::view::DomePixel({-90 * kDegree, 45 * kDegree}, kSize);
  EXPECT_EQ(At(Render(), alone.x(), alone.y()), red);

  ASSERT_EQ(CxObjectAdd(1, 2), 0);
  QImage image = Render();
  EXPECT_EQ(At(image, 256, 256), red);
  EXPECT_NE(At(image, alone.x(), alone.y()), red);

  // The body moves to the front; its object goes with it: (-10, 10, 10).
  ASSERT_EQ(CxObjectPositionSpherical(1, 0, 0, 10, 0, 0, 0, 0), 0);
  const QPointF carried = cxsim::view::DomePixel({-45 * kDegree, std::asin(1 / std::sqrt(3.0))}, kSize);
  image = Render();
  EXPECT_EQ(At(image, carried.x(), carried.y()), red);
  EXPECT_NE(At(image, 256, 256), red);

  ASSERT_EQ(CxObjectRemove(1, 2), 0);
  EXPECT_EQ(At(Render(), alone.x(), alone.y()), red);
}

// A dot moved along the azimuth over two seconds, drawn at the start, half
// way and at the end of its move on a clock the test sets; and a fade.
TEST_F(DomeRender, AMovingDotIsDrawnWhereItIsAtThatMoment) {
  const auto clock = std::make_shared<cxsim::ManualClock>();
  state_.model.clock = clock;
  Dot(1, 0, 30, 0, 100, 0);
  ASSERT_EQ(CxObjectPositionSpherical(1, 90, 30, 10, 0, 2.0f, 0.0f, 0.0f), 0);
  const QColor green(0, 255, 0);
  const struct { double t, azimuth; } moments[] = {{0.0, 0}, {1.0, 45}, {2.0, 90}, {5.0, 90}};
  for (const auto& m : moments) {
    SCOPED_TRACE(m.t);
    clock->Set(m.t);
    const QImage image = Render();
    for (const double az : {0.0, 45.0, 90.0}) {
      const QPointF at = cxsim::view::DomePixel({az * kDegree, 30 * kDegree}, kSize);
      if (az == m.azimuth)
        EXPECT_EQ(At(image, at.x(), at.y()), green) << "azimuth " << az;
      else
        EXPECT_NE(At(image, at.x(), at.y()), green) << "azimuth " << az;
    }
  }
  // Half-way through a fade to 50 % the dot is drawn at 75 %.
  ASSERT_EQ(CxObjectIntensity(1, 50, 2.0f), 0);
  clock->Set(6.0);
  const QPointF end = cxsim::view::DomePixel({90 * kDegree, 30 * kDegree}, kSize);
  EXPECT_NEAR(At(Render(), end.x(), end.y()).green(), 191, 2);
}

TEST_F(DomeRender, WhatIsNotOnTheDomeLeavesThePictureAlone) {
  RenderOptions noOutlines;
  noOutlines.outlines = false;
  const struct {
    const char* name;
    void (*place)();
    RenderOptions options;
  } cases[] = {
      {"below the horizon", [] { Dot(1, 30, -5, 100, 100, 100); }, {}},
      {"never given a kind",
       [] {
         ASSERT_EQ(CxObjectColor(1, 100, 100, 100, 0), 0);
         ASSERT_EQ(CxObjectPositionSpherical(1, 30, 40, 10, 0, 0, 0, 0), 0);
       },
       {}},
      {"dark, outlines off",
       [] {
         Dot(1, 30, 40, 100, 100, 100);
         ASSERT_EQ(CxObjectIntensity(1, 0, 0), 0);
       },
       noOutlines},
      {"deleted",
       [] {
         Dot(1, 30, 40, 100, 100, 100);
         ASSERT_EQ(CxObjectDelete(1), 0);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = {};
    c.place();
    EXPECT_EQ(Render(c.options), EmptyDome(c.options));
  }
}

TEST_F(DomeRender, IntensityDimsAndZeroLeavesAFaintOutline) {
  Dot(1, 0, 45, 100, 0, 0);
  ASSERT_EQ(CxObjectIntensity(1, 50, 0), 0);
  const QColor half = At(Render(), 256, 384);
  EXPECT_NEAR(half.red(), 128, 2);
  EXPECT_EQ(half.green(), 0);

  ASSERT_EQ(CxObjectIntensity(1, 0, 0), 0);
  const QImage dark = Render();
  const QImage empty = EmptyDome();
  EXPECT_EQ(At(dark, 256, 384), At(empty, 256, 384));  // not filled
  const QRect outline = Differences(dark, empty);
  ASSERT_FALSE(outline.isEmpty());  // but findable
  EXPECT_TRUE(QRect(256 - 8, 384 - 8, 16, 16).contains(outline)) << outline.x() << "," << outline.y();
}

TEST_F(DomeRender, TextIsDrawnAroundItsPositionInItsFont) {
  const QImage empty = EmptyDome();
  ASSERT_EQ(CxObjectText(1, CX_TEXT("Welcome"), 0), 0);
  ASSERT_EQ(CxObjectColor(1, 100, 100, 0, 0), 0);
  ASSERT_EQ(CxObjectPositionSpherical(1, 0, 45, 10, 0, 0, 0, 0), 0);
  const QImage front = Render();
  const QRect box = Differences(front, empty);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_NEAR(box.center().x(), 256, 3);
  EXPECT_NEAR(box.center().y(), 384, 3);
  EXPECT_GT(box.width(), 2 * box.height());  // a word, written across

  // On the right side its top faces the zenith: the word runs up and down.
  ASSERT_EQ(CxObjectPositionSpherical(1, 90, 45, 10, 0, 0, 0, 0), 0);
  const QRect side = Differences(Render(), empty);
  EXPECT_NEAR(side.center().x(), 384, 3);
  EXPECT_NEAR(side.center().y(), 256, 3);
  EXPECT_GT(side.height(), 2 * side.width());

  // A font that exists is used; one that does not falls back to the default.
  ASSERT_EQ(CxObjectPositionSpherical(1, 0, 45, 10, 0, 0, 0, 0), 0);
  CxSetFont(CX_TEXT("DejaVu Serif"), 0, 0, 0);
  ASSERT_EQ(CxObjectText(1, CX_TEXT("Welcome"), 0), 0);
  EXPECT_NE(Render(), front);
  CxSetFont(CX_TEXT("No Such Font Anywhere"), 0, 0, 0);
  ASSERT_EQ(CxObjectText(1, CX_TEXT("Welcome"), 0), 0);
  EXPECT_EQ(Render(), front);
}

TEST_F(DomeRender, ASlideShowsItsPictureOrItsFileName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString picture = dir.filePath("teal.png");
  QImage teal(64, 48, QImage::Format_RGB32);
  teal.fill(QColor(30, 160, 220));
  ASSERT_TRUE(teal.save(picture));
  const QString missing = dir.filePath("missing.png");
  const QImage empty = EmptyDome();

  for (const QString& file : {picture, missing}) {
    SCOPED_TRACE(file.toStdString());
    state_ = {};
    ASSERT_EQ(CxObjectSlide(1, 1, 0), 0);
    ASSERT_EQ(CxObjectSlidesetIs(1, reinterpret_cast<const CxChar*>(file.utf16())), 0);
    ASSERT_EQ(CxObjectPositionSpherical(1, 0, 60, 10, 0, 0, 0, 0), 0);
    const QImage image = Render();
    const QPointF at = cxsim::view::DomePixel({0, 60 * kDegree}, kSize);
    if (file == picture) {
      EXPECT_EQ(At(image, at.x(), at.y()), QColor(30, 160, 220));
    } else {
      EXPECT_NE(At(image, at.x(), at.y()), QColor(30, 160, 220));
      EXPECT_FALSE(Differences(image, empty).isEmpty());  // its frame and name
    }
  }
}

// The pixels of one picture that differ from another's.
std::vector<QPoint> ChangedPixels(const QImage& a, const QImage& b) {
  std::vector<QPoint> changed;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) changed.emplace_back(x, y);
  return changed;
}

TEST_F(DomeRender, ATagSitsBesideItsObjectAndWhollyInThePicture) {
  // Object 88 alone, placed by each case; its tag is what tags add to the
  // picture, the object what it adds to the empty dome.
  constexpr int kBig = 1024;
  constexpr int32_t kNumber = 88;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString slide = dir.filePath("slide.png");
  QImage teal(64, 48, QImage::Format_RGB32);
  teal.fill(QColor(30, 160, 220));
  ASSERT_TRUE(teal.save(slide));
  const auto text = [](double az, double el, double scale) {
    ASSERT_EQ(CxObjectText(kNumber, CX_TEXT("Welcome"), 0), 0);
    ASSERT_EQ(CxObjectScale(kNumber, scale, 0), 0);
    ASSERT_EQ(CxObjectPositionSpherical(kNumber, az, el, 10, 0, 0, 0, 0), 0);
  };
  const auto dot = [](double az, double el) { Dot(kNumber, az, el, 100, 100, 100); };
  const struct {
    const char* name;
    std::function<void()> place;
    bool whollyInside = false;  // the object too, with its name
  } cases[] = {
      {"large text at the front", [&] { text(0, 30, 2.2); }},
      {"text on the right", [&] { text(90, 45, 1); }},
      {"text at the back, by the rim", [&] { text(180, 3, 1); }},
      {"text on the right, by the rim", [&] { text(90, 2, 1); }},
      {"turned slide",
       [&] {
         ASSERT_EQ(CxObjectSlide(kNumber, 1, 0), 0);
         ASSERT_EQ(CxObjectSlidesetIs(kNumber, reinterpret_cast<const CxChar*>(slide.utf16())), 0);
         ASSERT_EQ(CxObjectPositionSpherical(kNumber, 135, 40, 10, 0, 0, 0, 0), 0);
       }},
      {"dot in the middle", [&] { dot(30, 60); }},
      {"dot on the rim at the front", [&] { dot(0, 0); }},
      {"dot on the rim at the right", [&] { dot(90, 0); }},
      {"dot on the rim at the back", [&] { dot(180, 0); }},
      {"dot on the rim at the left", [&] { dot(270, 0); }},
      {"dot on the rim at the back right", [&] { dot(135, 0); }},
      {"model by the rim on the right",
       [&] {
         ASSERT_EQ(CxObjectModel(kNumber, CX_TEXT("a_long_model_name.x")), 0);
         ASSERT_EQ(CxObjectPositionSpherical(kNumber, 100, 1, 10, 0, 0, 0, 0), 0);
       },
       true},
  };
  RenderOptions options;
  options.size = kBig;
  options.captions = false;
  const QImage empty = cxsim::view::RenderDome(cxsim::DomeSnapshot{}, options);
  QSize tagSize;  // every case's tag is the same number, so the same size
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = {};
    c.place();
    options.tags = false;
    const QImage bare = cxsim::view::RenderDome(cxsim::TakeSnapshot(state_), options);
    options.tags = true;
    const QImage tagged = cxsim::view::RenderDome(cxsim::TakeSnapshot(state_), options);
    const std::vector<QPoint> object = ChangedPixels(bare, empty);
    const std::vector<QPoint> tag = ChangedPixels(tagged, bare);
    ASSERT_FALSE(object.empty());
    if (tag.empty()) {
      ADD_FAILURE() << "no tag in the picture";
      continue;
    }
    QRect box;
    for (const QPoint& p : tag) box |= QRect(p, QSize(1, 1));
    // Wholly inside: not cut at the picture's edge, and as large as anywhere.
    EXPECT_TRUE(QRect(1, 1, kBig - 2, kBig - 2).contains(box)) << box.x() << "," << box.y();
    if (tagSize.isEmpty()) tagSize = box.size();
    EXPECT_NEAR(box.width(), tagSize.width(), 1);
    EXPECT_NEAR(box.height(), tagSize.height(), 1);
    // Beside the object: off it, and close to the box its pixels fill.
    QRect around;
    double nearest = 1e9;
    for (const QPoint& o : object) {
      around |= QRect(o, QSize(1, 1));
      for (const QPoint& t : tag) nearest = std::min(nearest, std::hypot(t.x() - o.x(), t.y() - o.y()));
    }
    EXPECT_GE(nearest, 1.0);
    if (c.whollyInside) {
      EXPECT_TRUE(QRect(1, 1, kBig - 2, kBig - 2).contains(around));
    }
    const int dx = std::max({0, around.left() - box.right(), box.left() - around.right()});
    const int dy = std::max({0, around.top() - box.bottom(), box.top() - around.bottom()});
    EXPECT_LE(std::hypot(dx, dy), tagSize.height()) << "tag at " << box.x() << "," << box.y();
  }
}

TEST_F(DomeRender, TheScenesColourTintsTheDome) {
  const QColor before = At(EmptyDome(), 256, 100);
  ASSERT_EQ(CxSceneColor(100, 0, 0, 0), 0);
  const QColor red = At(Render(), 256, 100);
  EXPECT_GT(red.red(), before.red() + 40);
  ASSERT_EQ(CxSceneIntensity(0, 0), 0);
  EXPECT_EQ(At(Render(), 256, 100), before);
}

}  // namespace
}  // namespace cxtest
