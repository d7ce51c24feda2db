#include <QPointF>
#include <string>

#include "content.h"
#include "dome_renderer.h"

namespace cxsim::web {

WebContent DomeContent() {
  WebContent content;
  // Called on the HTTP side's picture thread, which keeps what it drew.
  content.domePng = [](const DomeSnapshot& snapshot, int size) {
    view::EnsureGui();
    view::RenderOptions options;
    options.size = size;
    // The page writes the numbers and the captions itself, legibly at any
    // size and zoom.
    options.tags = false;
    options.captions = false;
    const QByteArray png = view::RenderDomePng(snapshot, options);
    return std::string(png.constData(), static_cast<std::size_t>(png.size()));
  };
  content.place = [](const Triple& world) -> std::optional<Placement> {
    constexpr int kSize = 1 << 16;  // fine enough for 0..1 coordinates
    constexpr double kDegrees = 180.0 / 3.141592653589793;
    const view::Direction d = view::DirectionOf(world);
    const QPointF at = view::DomePixel(d, kSize);
    return Placement{d.azimuth * kDegrees, d.elevation * kDegrees, at.x() / kSize, at.y() / kSize};
  };
  return content;
}

}  // namespace cxsim::web
