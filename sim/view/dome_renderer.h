// The dome drawn as a dome master: a square picture, the dome the inscribed
// circle seen from inside looking up, the zenith at the centre, the horizon
// on the rim, elevation linear in the radius, the front (azimuth 0) at the
// bottom and azimuth 90° (the audience's right) on the right.
//
// Thread-safe: any thread may render any snapshot at once (QImage and
// QPainter only). The first render makes sure the process has a
// QGuiApplication, which text needs.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>

#include "snapshot.h"

namespace cxsim::view {

struct RenderOptions {
  int size = 1024;       // pixels, square
  bool tags = true;      // the object number beside each object
  bool outlines = true;  // objects at intensity 0 as faint outlines
  bool grid = true;      // altitude rings at 30° and 60°, azimuth spokes, the front
  bool captions = true;  // sky date, observer, show, players and clients in the corners
};

// A direction in radians in the library's spherical convention.
struct Direction {
  double azimuth = 0.0;
  double elevation = 0.0;
};

// The direction of a server vector (atan2(x, z), asin(y / |v|)); the zero
// vector is azimuth 0 on the horizon.
Direction DirectionOf(const Triple& server);
// The pixel a direction is drawn at in a picture of `size` pixels.
QPointF DomePixel(const Direction& d, int size);

QImage RenderDome(const DomeSnapshot& snapshot, const RenderOptions& options = {});
// The picture as PNG bytes.
QByteArray RenderDomePng(const DomeSnapshot& snapshot, const RenderOptions& options = {});
// Writes the picture as a PNG file; false with a reason in error when it could not.
bool WriteDomePng(const DomeSnapshot& snapshot, const RenderOptions& options, const QString& file,
                  QString* error = nullptr);

// Gives the process a QGuiApplication on Qt's offscreen platform, on a
// thread of its own, when it has none. Any thread; once is enough.
void EnsureGui();

}  // namespace cxsim::view
