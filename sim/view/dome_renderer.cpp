#include "dome_renderer.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "qt_log.h"

namespace cxsim::view {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
// Angular sizes at scale 1: a slide or video screen's width, a text's height.
constexpr double kScreenDegrees = 24.0;
constexpr double kTextDegrees = 5.0;
// A dot's diameter in a 1024-pixel picture: the least, and what 100 % dot scale adds.
constexpr double kDotPixels = 4.0;
constexpr double kDotScalePixels = 16.0;
// Pictures are kept at most this many pixels on their longer side.
constexpr int kPictureSide = 512;
constexpr char kDefaultFamily[] = "DejaVu Sans";

const QColor kOutside(5, 7, 12);
const QColor kDomeBase(10, 18, 36);
const QColor kGridColour(255, 255, 255, 46);
const QColor kCaptionColour(200, 210, 230);
const QColor kCaptionHead(120, 140, 175);

QString Q(const std::u16string& s) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.data()), static_cast<qsizetype>(s.size()));
}

// The last part of a Windows or POSIX path.
QString BaseName(const std::u16string& path) {
  const std::size_t cut = path.find_last_of(u"\\/");
  return Q(cut == std::u16string::npos ? path : path.substr(cut + 1));
}

double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Colour percentages (white where never set) and intensity (full where never set).
QColor ObjectColour(const DomeObject& o) {
  if (!o.colourSet) return QColor(255, 255, 255);
  return QColor::fromRgbF(static_cast<float>(Clamp01(o.colour[0] / 100.0)),
                          static_cast<float>(Clamp01(o.colour[1] / 100.0)),
                          static_cast<float>(Clamp01(o.colour[2] / 100.0)));
}
double Intensity(const DomeObject& o) { return o.intensitySet ? Clamp01(o.intensity / 100.0) : 1.0; }
QColor Dimmed(const QColor& c, double f) {
  return QColor::fromRgbF(static_cast<float>(c.redF() * f), static_cast<float>(c.greenF() * f),
                          static_cast<float>(c.blueF() * f));
}
double ScaleOr1(double v) { return v > 0.0 && std::isfinite(v) ? v : 1.0; }

// Decoded pictures by path, shared by every render; reloaded when the file changes.
class PictureCache {
 public:
  QImage Get(const std::u16string& path) {
    if (path.empty()) return {};
    const QString file = Q(path);
    const QFileInfo info(file);
    if (!info.isFile()) return {};
    const QDateTime modified = info.lastModified();
    {
      const std::lock_guard lock(mutex_);
      const auto it = pictures_.constFind(file);
      if (it != pictures_.constEnd() && it->modified == modified) return it->image;
    }
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (!image.isNull() && std::max(image.width(), image.height()) > kPictureSide)
      image = image.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::lock_guard lock(mutex_);
    pictures_.insert(file, {image, modified});
    return image;
  }

 private:
  struct Entry {
    QImage image;
    QDateTime modified;
  };
  std::mutex mutex_;
  QHash<QString, Entry> pictures_;
};

PictureCache& Pictures() {
  static PictureCache cache;
  return cache;
}

// Finished pieces of pictures (the sky with its grid, dots, glows, tags,
// turned slides) by a key that names everything they show, shared by every
// render: a live view redraws mostly what it drew before, and one copy of
// a piece costs far less than painting it again.
struct SpriteKey {
  enum Kind : qint64 { Base, Outside, Tag, Dot, Light, Screen } kind;
  std::array<qint64, 8> values{};  // what the sprite shows, in whole numbers
  QString name;                    // a frame's file name
  bool operator==(const SpriteKey&) const = default;
};
size_t qHash(const SpriteKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.kind, qHashRange(k.values.begin(), k.values.end()), k.name);
}
// A length or an amount as a whole number of thousandths, for keys.
qint64 Milli(double v) { return std::llround(v * 1000.0); }
// What a sprite is drawn with: the values its key keeps, so that a sprite
// is the same whichever drawing made it first.
double Kept(double v) { return static_cast<double>(Milli(v)) / 1000.0; }
QColor Kept(const QColor& c) { return QColor::fromRgba(c.rgba()); }

// A finished piece and, per row, where its pixels are: outside [begin, end)
// all transparent, inside [solidBegin, solidEnd) all opaque, so that
// blending skips the one and copies the other.
struct Sprite {
  struct Row {
    int begin, solidBegin, solidEnd, end;
  };
  QImage image;
  std::vector<Row> rows;
};

std::shared_ptr<const Sprite> MakeSprite(QImage image) {
  auto sprite = std::make_shared<Sprite>();
  sprite->rows.reserve(static_cast<std::size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    const int w = image.width();
    Sprite::Row row{w, w, w, w};
    int last = -1;
    for (int x = 0; x < w; ++x) {
      if ((line[x] >> 24) == 0) continue;
      row.begin = std::min(row.begin, x);
      last = x;
    }
    row.end = last + 1;
    if (row.begin >= row.end) row = {0, 0, 0, 0};
    // The first run of opaque pixels.
    int x = row.begin;
    while (x < row.end && (line[x] >> 24) != 255) ++x;
    row.solidBegin = row.solidEnd = x;
    while (row.solidEnd < row.end && (line[row.solidEnd] >> 24) == 255) ++row.solidEnd;
    sprite->rows.push_back(row);
  }
  sprite->image = std::move(image);
  return sprite;
}

class SpriteCache {
 public:
  template <typename Make>
  std::shared_ptr<const Sprite> Get(const SpriteKey& key, Make make) {
    {
      const std::lock_guard lock(mutex_);
      const auto it = sprites_.constFind(key);
      if (it != sprites_.constEnd()) return *it;
    }
    std::shared_ptr<const Sprite> sprite = MakeSprite(make());
    const qsizetype bytes = sprite->image.sizeInBytes();
    const std::lock_guard lock(mutex_);
    // Objects that keep moving and turning leave sprites nobody asks for
    // again: past a budget the cache starts afresh.
    if (bytes_ + bytes > kMaxBytes) {
      sprites_.clear();
      bytes_ = 0;
    }
    if (!sprites_.contains(key)) bytes_ += bytes;
    sprites_.insert(key, sprite);
    return sprite;
  }

 private:
  static constexpr qsizetype kMaxBytes = qsizetype{256} << 20;
  std::mutex mutex_;
  QHash<SpriteKey, std::shared_ptr<const Sprite>> sprites_;
  qsizetype bytes_ = 0;
};

SpriteCache& Sprites() {
  static SpriteCache cache;
  return cache;
}

// The last few skies (each a whole picture, copied, never blended), apart
// from the sprites: while the scene's colour fades a new one is drawn every
// few frames, and they must not push the small sprites out.
class SkyCache {
 public:
  template <typename Make>
  QImage Get(const SpriteKey& key, Make make) {
    {
      const std::lock_guard lock(mutex_);
      for (const auto& [k, image] : skies_)
        if (k == key) return image;
    }
    QImage image = make();
    const std::lock_guard lock(mutex_);
    skies_.emplace_back(key, image);
    if (skies_.size() > kKept) skies_.pop_front();
    return image;
  }

 private:
  static constexpr std::size_t kKept = 4;
  std::mutex mutex_;
  std::deque<std::pair<SpriteKey, QImage>> skies_;
};

SkyCache& Skies() {
  static SkyCache cache;
  return cache;
}

QImage Transparent(int width, int height) {
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void Smooth(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::TextAntialiasing);
}

// "\Family.B.i.2" or "\Family.bi3": the family and the bold and italic flags.
QFont FontOf(const std::u16string& reference, double pixels) {
  QString name = Q(reference);
  if (name.startsWith(u'\\')) name.remove(0, 1);
  bool bold = false;
  bool italic = false;
  static const QRegularExpression kDotted(R"(\.([bB])\.([iI])\.([23])$)");
  static const QRegularExpression kPacked(R"(\.([bB])([iI])([23])$)");
  for (const auto* form : {&kDotted, &kPacked}) {
    const auto m = form->match(name);
    if (!m.hasMatch()) continue;
    bold = m.captured(1) == u"B";
    italic = m.captured(2) == u"I";
    name.truncate(m.capturedStart());
    break;
  }
  QFont font(!name.isEmpty() && QFontDatabase::hasFamily(name) ? name : QString(kDefaultFamily));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QFont UiFont(double pixels, bool bold = false) {
  QFont font(kDefaultFamily);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  font.setBold(bold);
  return font;
}

const char* PlayerWord(PlayerState s) {
  switch (s) {
    case PlayerState::Empty:
      return "empty";
    case PlayerState::Ready:
      return "ready";
    case PlayerState::Playing:
      return "playing";
    case PlayerState::Paused:
      return "paused";
    case PlayerState::Stopped:
      return "stopped";
  }
  return "?";
}

const char* ShowWord(ShowState s) {
  switch (s) {
    case ShowState::None:
      return "no show open";
    case ShowState::Open:
      return "open";
    case ShowState::Playing:
      return "playing";
    case ShowState::Paused:
      return "paused";
    case ShowState::Stopped:
      return "stopped";
  }
  return "?";
}

QString SkyDateText(double jd) {
  constexpr double kUnixEpochJd = 2440587.5;
  const double ms = (jd - kUnixEpochJd) * 86400000.0;
  // QDateTime covers far more than any show; the guard keeps the cast defined.
  if (!std::isfinite(ms) || std::fabs(ms) > 1e17) return QStringLiteral("JD %1").arg(jd, 0, 'f', 5);
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)), QTimeZone::utc());
  return t.toString(QStringLiteral("yyyy-MM-dd  hh:mm:ss")) + QStringLiteral(" UTC");
}

QString AngleText(double radians, char positive, char negative) {
  const double deg = radians / kDegree;
  return QStringLiteral("%1° %2").arg(std::fabs(deg), 0, 'f', 2).arg(QChar(deg < 0 ? negative : positive));
}

// Where an object's drawing lies around its position, for putting its tag
// beside it: a disc, or a rectangle turned as it is painted.
struct Footprint {
  double halfWidth = 0.0;  // a disc's radius
  double halfHeight = 0.0;
  double turn = 0.0;  // degrees, clockwise on the picture (QPainter::rotate)
  bool round = true;
  QPointF centre;  // from the position, before the turn

  static Footprint Disc(double radius) { return {radius, radius, 0.0, true, {}}; }
  // A rectangle in the object's own frame, turned about the position.
  static Footprint Box(const QRectF& box, double turn) {
    return {box.width() / 2, box.height() / 2, turn, false, box.center()};
  }

  // The point farthest along the diagonal (sx, sy), each +1 or -1, from the
  // position: all of the drawing lies on the position's side of the line
  // through it across that diagonal.
  QPointF Extreme(int sx, int sy) const {
    if (round) return QPointF(sx, sy) * (halfWidth / std::numbers::sqrt2);
    const double c = std::cos(turn * kDegree), s = std::sin(turn * kDegree);
    QPointF best;
    double reach = -1e300;
    for (const double x : {centre.x() - halfWidth, centre.x() + halfWidth})
      for (const double y : {centre.y() - halfHeight, centre.y() + halfHeight}) {
        const QPointF p(x * c - y * s, x * s + y * c);
        const double along = sx * p.x() + sy * p.y();
        if (along > reach) {
          reach = along;
          best = p;
        }
      }
    return best;
  }
};

class Painter {
 public:
  Painter(QImage& image, const RenderOptions& options)
      : p_(&image),
        target_(&image),
        o_(options),
        size_(options.size),
        radius_(options.size / 2.0),
        unit_(options.size / 1024.0) {
    Smooth(p_);
  }

  // The sky and its grid, to paint the rest on.
  static QImage Base(const DomeSnapshot& s, const RenderOptions& options) {
    const QColor inner = Kept(SkyColour(s, 1.6));
    const QColor outer = Kept(SkyColour(s, 0.8));
    const SpriteKey key{SpriteKey::Base, {options.size, inner.rgb(), outer.rgb(), options.grid}, {}};
    return Skies().Get(key, [&] {
      QImage image(options.size, options.size, QImage::Format_ARGB32_Premultiplied);
      Painter painter(image, options);
      painter.Sky(inner, outer);
      if (options.grid) {
        painter.Grid();
        painter.Front();
      }
      return image;
    });
  }

  // Lights under everything, then dots, markers, screens and texts on top;
  // within a layer from the top of the picture down, which keeps the
  // writes of thousands of small sprites close together in memory.
  static int Layer(DomeKind k) {
    switch (k) {
      case DomeKind::Light:
        return 0;
      case DomeKind::Dot:
        return 1;
      case DomeKind::Empty:
      case DomeKind::Model:
        return 2;
      case DomeKind::Slide:
      case DomeKind::Video:
        return 3;
      case DomeKind::Text:
        return 4;
    }
    return 4;
  }

  void Draw(const DomeSnapshot& s) {
    struct Placed {
      int layer;
      QPointF at;
      Direction d;
      const DomeObject* o;
    };
    std::vector<Placed> placed;
    placed.reserve(s.objects.size());
    for (const DomeObject& o : s.objects) {
      const Direction d = DirectionOf(o.world);
      if (d.elevation >= 0.0) placed.push_back({Layer(o.kind), DomePixel(d, size_), d, &o});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
      return a.layer != b.layer ? a.layer < b.layer : a.at.y() < b.at.y();
    });
    for (const Placed& p : placed) Object(*p.o, p.d, p.at);
    if (o_.captions) Captions(s);
  }

 private:
  double Pixels(double degrees) const { return degrees * radius_ / 90.0; }
  QPointF Centre() const { return {size_ / 2.0, size_ / 2.0}; }

  // The scene's colour at its intensity, and its ambient light, lift the dome's base.
  static QColor SkyColour(const DomeSnapshot& s, double gain) {
    const double level = s.sceneIntensitySet ? Clamp01(s.sceneIntensity / 100.0) : 1.0;
    float rgb[3];
    const float base[3] = {kDomeBase.redF(), kDomeBase.greenF(), kDomeBase.blueF()};
    for (int i = 0; i < 3; ++i) {
      const double tint = (s.sceneColourSet ? Clamp01(s.sceneColour[i] / 100.0) * level * 0.45 : 0.0) +
                          Clamp01(s.sceneAmbient[i] / 100.0) * 0.3;
      rgb[i] = static_cast<float>(std::min(1.0, base[i] * gain + tint));
    }
    return QColor::fromRgbF(rgb[0], rgb[1], rgb[2]);
  }

  void Sky(const QColor& inner, const QColor& outer) {
    p_.fillRect(QRectF(0, 0, size_, size_), kOutside);
    QRadialGradient sky(Centre(), radius_);
    sky.setColorAt(0.0, inner);
    sky.setColorAt(1.0, outer);
    p_.setPen(Qt::NoPen);
    p_.setBrush(sky);
    p_.drawEllipse(Centre(), radius_, radius_);
  }

  std::shared_ptr<const Sprite> Outside() const {
    return Sprites().Get({SpriteKey::Outside, {size_}, {}}, [&] {
      QImage image = Transparent(size_, size_);
      QPainter p(&image);
      Smooth(p);
      QPainterPath outside;
      outside.addRect(QRectF(0, 0, size_, size_));
      outside.addEllipse(Centre(), radius_, radius_);
      p.fillPath(outside, kOutside);
      return image;
    });
  }

  // Source-over of a premultiplied sprite onto the picture, its corner at
  // `corner`, only within `area` of the picture. Done here, not by
  // QPainter, which hands larger images to a thread pool and makes a
  // picture of many sprites wait on its threads.
  void Blend(const Sprite& sprite, const QPoint& corner, QRect area) {
    area = area.intersected(QRect(corner, sprite.image.size())).intersected(QRect(0, 0, size_, size_));
    if (area.isEmpty()) return;
    uchar* bits = target_->bits();
    const qsizetype stride = target_->bytesPerLine();
    const int left = area.left() - corner.x();
    const int right = area.right() + 1 - corner.x();
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const Sprite::Row& row = sprite.rows[static_cast<std::size_t>(y - corner.y())];
      const auto* from = reinterpret_cast<const uint32_t*>(sprite.image.constScanLine(y - corner.y()));
      auto* to = reinterpret_cast<uint32_t*>(bits + y * stride);
      // Sprite columns clipped to the area; picture column = sprite column + corner.x().
      const auto clip = [&](int v) { return std::clamp(v, left, right); };
      const int solidBegin = clip(row.solidBegin), solidEnd = clip(row.solidEnd);
      BlendSpan(from, to, corner.x(), clip(row.begin), solidBegin);
      if (solidEnd > solidBegin)
        std::memcpy(to + (solidBegin + corner.x()), from + solidBegin,
                    static_cast<std::size_t>(solidEnd - solidBegin) * sizeof(uint32_t));
      BlendSpan(from, to, corner.x(), solidEnd, clip(row.end));
    }
  }

  // Sprite columns [begin, end) onto picture columns shifted by shift.
  static void BlendSpan(const uint32_t* from, uint32_t* to, int shift, int begin, int end) {
    // Without branches, so that the compiler can do several pixels at once.
    for (int x = begin; x < end; ++x) {
      const uint32_t s = from[x];
      const uint32_t d = to[x + shift];
      const uint32_t keep = 255 - (s >> 24);
      // Both channel pairs at once, scaled by keep/255 with rounding.
      uint32_t rb = (d & 0x00FF00FFu) * keep + 0x00800080u;
      rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
      uint32_t ag = ((d >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
      ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
      to[x + shift] = s + (rb | ag);
    }
  }

  // Paints a sprite centred on a point, on whole pixels.
  void Put(const Sprite& sprite, const QPointF& at) {
    const QSize size = sprite.image.size();
    const QPoint corner(static_cast<int>(std::lround(at.x() - size.width() / 2.0)),
                        static_cast<int>(std::lround(at.y() - size.height() / 2.0)));
    const QRect area(corner, size);
    Blend(sprite, corner, area);
    // What reaches past the rim is covered again: cheaper than clipping.
    const double reach =
        std::hypot(at.x() - size_ / 2.0, at.y() - size_ / 2.0) + std::hypot(size.width(), size.height()) / 2;
    if (reach > radius_) Blend(*Outside(), QPoint(0, 0), area);
  }

  void Grid() {
    p_.setBrush(Qt::NoBrush);
    p_.setPen(QPen(kGridColour, std::max(1.0, unit_)));
    for (const double el : {30.0, 60.0}) {
      const double r = radius_ * (90.0 - el) / 90.0;
      p_.drawEllipse(Centre(), r, r);
    }
    p_.drawEllipse(Centre(), radius_ - 0.5, radius_ - 0.5);
    for (int az = 0; az < 360; az += 45) {
      const QPointF rim = DomePixel({az * kDegree, 0.0}, size_);
      const QPointF inner = DomePixel({az * kDegree, 80.0 * kDegree}, size_);
      p_.drawLine(inner, rim);
    }
    p_.setFont(UiFont(11 * unit_));
    p_.setPen(QColor(255, 255, 255, 90));
    for (const double el : {30.0, 60.0}) {
      const QPointF at = DomePixel({45.0 * kDegree, el * kDegree}, size_);
      p_.drawText(at + QPointF(4 * unit_, -2 * unit_), QStringLiteral("%1°").arg(el));
    }
  }

  // The front: a wedge on the rim and its word.
  void Front() {
    const QPointF front = DomePixel({0.0, 0.0}, size_);
    QPainterPath wedge;
    wedge.moveTo(front);
    wedge.lineTo(front + QPointF(-9 * unit_, -16 * unit_));
    wedge.lineTo(front + QPointF(9 * unit_, -16 * unit_));
    wedge.closeSubpath();
    p_.fillPath(wedge, QColor(255, 196, 64, 200));
    p_.setFont(UiFont(13 * unit_, true));
    p_.setPen(QColor(255, 196, 64, 220));
    p_.drawText(QRectF(front.x() - 60 * unit_, front.y() - 40 * unit_, 120 * unit_, 20 * unit_), Qt::AlignCenter,
                QStringLiteral("FRONT"));
  }

  // The digit sprites of this picture's size, and the box their ink fills
  // within a sprite, fetched once a render.
  void Digits() {
    if (digits_[0]) return;
    const QFontMetricsF metrics(tagFont_);
    digitAdvance_ = static_cast<int>(std::lround(metrics.horizontalAdvance(u'0')));
    for (char16_t c = u'0'; c <= u'9'; ++c) {
      const auto& digit = digits_[c - u'0'] = Sprites().Get({SpriteKey::Tag, {c, size_}, {}}, [&] {
        QImage image = Transparent(digitAdvance_ + 2, static_cast<int>(std::ceil(metrics.height())) + 2);
        QPainter p(&image);
        Smooth(p);
        p.setFont(tagFont_);
        p.setPen(QColor(190, 200, 220, 170));
        p.drawText(QPointF(1, 1 + metrics.ascent()), QString(QChar(c)));
        return image;
      });
      for (int y = 0; y < static_cast<int>(digit->rows.size()); ++y) {
        const Sprite::Row& row = digit->rows[static_cast<std::size_t>(y)];
        if (row.begin < row.end) digitInk_ |= QRect(row.begin, y, row.end - row.begin, 1);
      }
    }
  }

  // The number beside an object, put together from one sprite per digit
  // (the font's digits are all one width): a few small sprites serve every
  // number, where one sprite per object would be thousands. Its ink goes
  // just past the object's farthest point up and to the right, else up and
  // to the left, down and to the right or down and to the left: the first
  // of these that lies wholly inside the picture.
  void Tag(const DomeObject& o, const QPointF& at, const Footprint& footprint) {
    if (!o_.tags) return;
    Digits();
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", o.number);
    // A minus sign has no sprite; numbers of drawn objects are positive.
    const int digits =
        static_cast<int>(std::count_if(text, text + length, [](char c) { return c >= '0' && c <= '9'; }));
    if (digits == 0 || digitInk_.isEmpty()) return;
    const QSize ink((digits - 1) * digitAdvance_ + digitInk_.width(), digitInk_.height());
    const QRect picture(0, 0, size_, size_);
    const double gap = 2 * unit_;
    constexpr int kSides[4][2] = {{1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    QRect box;
    for (std::size_t i = 0; i < std::size(kSides); ++i) {
      const auto [sx, sy] = kSides[i];
      const QPointF corner = at + footprint.Extreme(sx, sy) + QPointF(sx * gap, sy * gap);
      const QRect candidate(QPoint(static_cast<int>(std::lround(sx > 0 ? corner.x() : corner.x() - ink.width())),
                                   static_cast<int>(std::lround(sy > 0 ? corner.y() : corner.y() - ink.height()))),
                            ink);
      const bool inside = picture.contains(candidate);
      if (i == 0 || inside) box = candidate;
      if (inside) break;
    }
    // Where it fits on no side, up and to the right but within the picture.
    box.moveLeft(std::clamp(box.left(), 0, std::max(0, size_ - box.width())));
    box.moveTop(std::clamp(box.top(), 0, std::max(0, size_ - box.height())));
    QPoint corner = box.topLeft() - digitInk_.topLeft();
    for (int i = 0; i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') continue;
      const Sprite& glyph = *digits_[static_cast<std::size_t>(text[i] - '0')];
      Blend(glyph, corner, QRect(corner, glyph.image.size()));
      corner.rx() += digitAdvance_;
    }
  }

  // Turns the painter about a point so that up points to the zenith, as the
  // audience sees it, while it lives.
  class FacingZenith {
   public:
    FacingZenith(QPainter& p, const QPointF& at, const Direction& d) : p_(p) {
      p_.save();
      p_.translate(at);
      p_.rotate(-d.azimuth / kDegree);
    }
    ~FacingZenith() { p_.restore(); }
    FacingZenith(const FacingZenith&) = delete;
    FacingZenith& operator=(const FacingZenith&) = delete;

   private:
    QPainter& p_;
  };

  void Object(const DomeObject& o, const Direction& d, const QPointF& at) {
    const double level = Intensity(o);
    const bool faint = level <= 0.0;
    if (faint && !o_.outlines) return;
    const QColor colour = ObjectColour(o);
    const QColor lit = Dimmed(colour, level);
    // Made only for dark objects: a pen costs an allocation, and most objects are lit.
    const QPen outline =
        faint ? QPen(QColor(colour.red(), colour.green(), colour.blue(), 110), std::max(1.0, unit_), Qt::DashLine)
              : QPen();
    Footprint footprint = Footprint::Disc(4 * unit_);
    switch (o.kind) {
      case DomeKind::Dot:
        footprint = Dot(o, at, faint, lit, outline);
        break;
      case DomeKind::Light:
        footprint = Light(o, at, faint, lit, outline);
        break;
      case DomeKind::Slide:
      case DomeKind::Video:
        footprint = Screen(o, at, d, faint, lit, level, outline);
        break;
      case DomeKind::Text:
        footprint = Text(o, at, d, faint, lit, outline);
        break;
      case DomeKind::Model: {
        const double r = 8 * unit_;
        QPolygonF diamond({at + QPointF(0, -r), at + QPointF(r, 0), at + QPointF(0, r), at + QPointF(-r, 0)});
        p_.setPen(faint ? outline : QPen(lit, 2 * unit_));
        p_.setBrush(faint ? QBrush(Qt::NoBrush) : QBrush(QColor(lit.red(), lit.green(), lit.blue(), 60)));
        p_.drawPolygon(diamond);
        ModelLabel(BaseName(o.file), at, r);
        // The diamond's sides touch this disc's diagonal points.
        footprint = Footprint::Disc(r / std::numbers::sqrt2);
        break;
      }
      case DomeKind::Empty: {
        const double r = 5 * unit_;
        p_.setPen(QPen(QColor(170, 180, 200, faint ? 90 : 160), unit_));
        p_.drawLine(at + QPointF(-r, 0), at + QPointF(r, 0));
        p_.drawLine(at + QPointF(0, -r), at + QPointF(0, r));
        footprint = Footprint::Disc(r / std::numbers::sqrt2);
        break;
      }
    }
    Tag(o, at, footprint);
  }

  // A model's file name below and to the right of its diamond; to the left,
  // or above, where the picture ends first.
  void ModelLabel(const QString& name, const QPointF& at, double r) {
    const QFontMetricsF metrics(labelFont_);
    const double width = metrics.horizontalAdvance(name);
    const double margin = 3 * unit_;
    double x = at.x() + r + margin;
    if (x + width > size_) x = std::max(0.0, at.x() - r - margin - width);
    double baseline = at.y() + r + 10 * unit_;
    if (baseline + metrics.descent() > size_) baseline = at.y() - r - margin - metrics.descent();
    p_.setFont(labelFont_);
    p_.drawText(QPointF(x, baseline), name);
  }

  Footprint Dot(const DomeObject& o, const QPointF& at, bool faint, const QColor& lit, const QPen& outline) {
    const double r = Kept((kDotPixels + kDotScalePixels * Clamp01(o.dotScale / 100.0)) * unit_ / 2.0);
    if (faint) {
      p_.setPen(outline);
      p_.setBrush(Qt::NoBrush);
      p_.drawEllipse(at, r, r);
      return Footprint::Disc(r);
    }
    const int side = static_cast<int>(std::ceil(2 * r)) + 2;
    Put(*Sprites().Get({SpriteKey::Dot, {lit.rgb(), Milli(r)}, {}},
                       [&] {
                         QImage image = Transparent(side, side);
                         QPainter p(&image);
                         Smooth(p);
                         p.setPen(Qt::NoPen);
                         p.setBrush(Kept(lit));
                         p.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
                         return image;
                       }),
        at);
    return Footprint::Disc(r);
  }

  // Its footprint is the bright middle of the glow.
  Footprint Light(const DomeObject& o, const QPointF& at, bool faint, const QColor& lit, const QPen& outline) {
    const double r = Kept(40 * unit_ * ScaleOr1(o.scale[0]));
    if (faint) {
      p_.setPen(outline);
      p_.setBrush(Qt::NoBrush);
      p_.drawEllipse(at, r, r);
      return Footprint::Disc(r * 0.4);
    }
    const int side = static_cast<int>(std::ceil(2 * r)) + 2;
    Put(*Sprites().Get({SpriteKey::Light, {lit.rgb(), Milli(r)}, {}},
                       [&] {
                         QImage image = Transparent(side, side);
                         QPainter p(&image);
                         Smooth(p);
                         const QPointF centre(side / 2.0, side / 2.0);
                         QRadialGradient glow(centre, r);
                         glow.setColorAt(0.0, QColor(lit.red(), lit.green(), lit.blue(), 230));
                         glow.setColorAt(0.35, QColor(lit.red(), lit.green(), lit.blue(), 110));
                         glow.setColorAt(1.0, QColor(lit.red(), lit.green(), lit.blue(), 0));
                         p.setPen(Qt::NoPen);
                         p.setBrush(glow);
                         p.drawEllipse(centre, r, r);
                         return image;
                       }),
        at);
    return Footprint::Disc(r * 0.4);
  }

  Footprint Screen(const DomeObject& o, const QPointF& at, const Direction& d, bool faint, const QColor& lit,
                   double level, const QPen& outline) {
    const QImage picture = Pictures().Get(o.media);
    // The picture's own shape; else the screen's, from its file name.
    double aspect = o.kind == DomeKind::Video ? 16.0 / 9.0 : 1.0;
    const QString model = BaseName(o.file).toLower();
    if (model.contains(u"horiz")) aspect = 4.0 / 3.0;
    if (model.contains(u"vert")) aspect = 3.0 / 4.0;
    if (!picture.isNull()) aspect = static_cast<double>(picture.width()) / picture.height();
    const double width = Kept(Pixels(kScreenDegrees) * ScaleOr1(o.scale[0]));
    const double height = Kept(width / aspect * ScaleOr1(o.scale[1]) / ScaleOr1(o.scale[0]));
    const QRectF quad(-width / 2, -height / 2, width, height);
    if (faint) {
      const FacingZenith facing(p_, at, d);
      p_.setPen(outline);
      p_.setBrush(Qt::NoBrush);
      p_.drawRect(quad);
      return Footprint::Box(quad, -d.azimuth / kDegree);
    }
    // Turned in tenths of a degree, so that a sprite serves every screen that faces the same way.
    const double turn = std::round(-d.azimuth / kDegree * 10.0) / 10.0;
    const QString name = BaseName(o.media.empty() ? o.file : o.media);
    const QColor tint = Kept(o.colourSet ? ObjectColour(o) : QColor(Qt::white));
    const double opacity = Kept(level);
    const SpriteKey key{SpriteKey::Screen,
                        {picture.cacheKey(), Milli(width), Milli(height), Milli(turn), Milli(opacity), tint.rgb(),
                         lit.rgb(), static_cast<qint64>(o.kind)},
                        picture.isNull() ? name : QString()};
    // The turned quad's own bounds, so that the sprite holds little but the screen.
    const double c = std::fabs(std::cos(turn * kDegree)), sn = std::fabs(std::sin(turn * kDegree));
    const int across = static_cast<int>(std::ceil(width * c + height * sn)) + 2;
    const int down = static_cast<int>(std::ceil(width * sn + height * c)) + 2;
    Put(*Sprites().Get(key,
                       [&] {
                         QImage image = Transparent(across, down);
                         QPainter p(&image);
                         Smooth(p);
                         p.translate(across / 2.0, down / 2.0);
                         p.rotate(turn);
                         ScreenFace(p, o, picture, quad, Kept(lit), opacity, tint, name);
                         return image;
                       }),
        at);
    return Footprint::Box(quad, turn);
  }

  // A screen's face centred on the painter's origin: its picture, else a frame with its file's name.
  void ScreenFace(QPainter& p, const DomeObject& o, const QImage& picture, const QRectF& quad, const QColor& lit,
                  double level, const QColor& tint, const QString& name) const {
    if (!picture.isNull()) {
      p.setOpacity(level);
      p.drawImage(quad, picture);
      if (tint != QColor(Qt::white)) {
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(quad, tint);
      }
      return;
    }
    p.setPen(QPen(lit, 2 * unit_));
    p.setBrush(QColor(lit.red(), lit.green(), lit.blue(), 40));
    p.drawRect(quad);
    if (o.kind == DomeKind::Video) {
      // A play mark tells a video screen from a slide.
      const double s = std::min(quad.width(), quad.height()) * 0.18;
      p.setBrush(QColor(lit.red(), lit.green(), lit.blue(), 120));
      p.drawPolygon(QPolygonF({QPointF(-s * 0.6, -s), QPointF(s, 0), QPointF(-s * 0.6, s)}));
    }
    p.setFont(labelFont_);
    p.drawText(quad.adjusted(4 * unit_, 4 * unit_, -4 * unit_, -4 * unit_),
               Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWrapAnywhere, name);
  }

  Footprint Text(const DomeObject& o, const QPointF& at, const Direction& d, bool faint, const QColor& lit,
                 const QPen& outline) {
    const QString text = Q(o.text);
    const QFont font = FontOf(o.font, Pixels(kTextDegrees) * ScaleOr1(o.scale[1]));
    const QFontMetricsF metrics(font);
    const QRectF box = metrics.boundingRect(text);
    const FacingZenith facing(p_, at, d);
    // Centred on the position.
    const QPointF origin(-box.width() / 2 - box.left(), -box.top() - box.height() / 2);
    if (faint) {
      QPainterPath path;
      path.addText(origin, font, text);
      p_.setPen(outline);
      p_.setBrush(Qt::NoBrush);
      p_.drawPath(path);
    } else {
      p_.setFont(font);
      p_.setPen(lit);
      p_.drawText(origin, text);
    }
    // Where its glyphs have ink, which the line's box exceeds by its ascent and descent.
    return Footprint::Box(metrics.tightBoundingRect(text).translated(origin), -d.azimuth / kDegree);
  }

  // A block of lines in a corner, outside the dome's circle.
  void Corner(Qt::Alignment corner, const QString& head, const QStringList& lines) {
    const double margin = 14 * unit_;
    const double line = 17 * unit_;
    const bool right = corner & Qt::AlignRight;
    const bool bottom = corner & Qt::AlignBottom;
    const qsizetype count = lines.size() + 1;
    double y = bottom ? size_ - margin - line * static_cast<double>(count) + line : margin + line * 0.8;
    const auto put = [&](const QString& text, const QFont& font, const QColor& colour) {
      p_.setFont(font);
      p_.setPen(colour);
      const double w = QFontMetricsF(font).horizontalAdvance(text);
      p_.drawText(QPointF(right ? size_ - margin - w : margin, y), text);
      y += line;
    };
    put(head, UiFont(11 * unit_, true), kCaptionHead);
    for (const QString& text : lines) put(text, UiFont(13.5 * unit_), kCaptionColour);
  }

  void Captions(const DomeSnapshot& s) {
    const Eye& e = s.eye;
    QStringList place{AngleText(e.latitude, 'N', 'S') + QStringLiteral("   ") + AngleText(e.longitude, 'E', 'W'),
                      QStringLiteral("zone UTC%1%2").arg(e.timeZone < 0 ? "" : "+").arg(e.timeZone)};
    if (!e.onEarth) place << QStringLiteral("on object %1").arg(e.earth);
    Corner(Qt::AlignLeft | Qt::AlignTop, QStringLiteral("SKY DATE"), {SkyDateText(s.julianDate)});
    Corner(Qt::AlignRight | Qt::AlignTop, QStringLiteral("OBSERVER"), place);

    QStringList show;
    show << (s.show.state == ShowState::None
                 ? QString(ShowWord(s.show.state))
                 : QStringLiteral("\u201c%1\u201d  %2").arg(Q(s.show.name), ShowWord(s.show.state)));
    const char* const media[] = {"video", "audio", "slides"};
    for (std::size_t i = 0; i < kMediaKinds; ++i) {
      const Player& p = s.players[i];
      QString text = QStringLiteral("%1  %2").arg(media[i], PlayerWord(p.state));
      if (!p.file.empty()) text += QStringLiteral("  ") + BaseName(p.file);
      show << text;
    }
    Corner(Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("SHOW AND PLAYERS"), show);

    QStringList clients;
    constexpr qsizetype kShown = 4;
    for (const auto& [number, name] : s.clients) {
      if (clients.size() == kShown) {
        clients << QStringLiteral("and %1 more").arg(static_cast<qsizetype>(s.clients.size()) - kShown);
        break;
      }
      clients << QStringLiteral("%1  %2").arg(number).arg(Q(name));
    }
    if (clients.isEmpty()) clients << QStringLiteral("none");
    Corner(Qt::AlignRight | Qt::AlignBottom, QStringLiteral("CLIENTS"), clients);
  }

  QPainter p_;
  QImage* target_;
  std::array<std::shared_ptr<const Sprite>, 10> digits_;  // this render's digit sprites, fetched once
  int digitAdvance_ = 0;
  QRect digitInk_;  // where a digit sprite has ink, all ten together
  const RenderOptions& o_;
  int size_;
  double radius_;
  double unit_;  // pixels per pixel of a 1024-pixel picture
  QFont tagFont_ = UiFont(10 * unit_);
  QFont labelFont_ = UiFont(11 * unit_);
};

}  // namespace

Direction DirectionOf(const Triple& v) {
  const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {std::atan2(v[0], v[2]), r != 0.0 ? std::asin(std::clamp(v[1] / r, -1.0, 1.0)) : 0.0};
}

QPointF DomePixel(const Direction& d, int size) {
  const double half = size / 2.0;
  const double r = half * (kPi / 2 - d.elevation) / (kPi / 2);
  return {half + r * std::sin(d.azimuth), half + r * std::cos(d.azimuth)};
}

QImage RenderDome(const DomeSnapshot& snapshot, const RenderOptions& options) {
  EnsureGui();
  RenderOptions o = options;
  o.size = std::clamp(o.size, 16, 8192);
  QImage image = Painter::Base(snapshot, o).copy();
  {
    Painter painter(image, o);
    painter.Draw(snapshot);
  }
  return image;
}

QByteArray RenderDomePng(const DomeSnapshot& snapshot, const RenderOptions& options) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  RenderDome(snapshot, options).save(&buffer, "PNG");
  return bytes;
}

bool WriteDomePng(const DomeSnapshot& snapshot, const RenderOptions& options, const QString& file, QString* error) {
  const QImage image = RenderDome(snapshot, options);
  if (image.save(file, "PNG")) return true;
  if (error) *error = QStringLiteral("cannot write %1").arg(file);
  return false;
}

void EnsureGui() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QCoreApplication::instance()) return;
    RouteQtMessagesToLog();
    std::mutex m;
    std::condition_variable ready;
    bool up = false;
    // The application lives for the rest of the process on this thread.
    std::thread([&] {
      static int argc = 3;
      static char name[] = "cxsim";
      static char platformOption[] = "-platform";
      static char platform[] = "offscreen";
      static char* argv[] = {name, platformOption, platform, nullptr};
      static QGuiApplication* app = new QGuiApplication(argc, argv);
      (void)app;
      {
        // Notified under the lock: the waiter returns, and its locals go, as
        // soon as it sees `up`.
        const std::lock_guard lock(m);
        up = true;
        ready.notify_all();
      }
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }).detach();
    std::unique_lock lock(m);
    ready.wait(lock, [&] { return up; });
  });
}

}  // namespace cxsim::view
